// A workspace query, chart, folder, report or report format that a client makes, copies or edits between
// calls, held by handle.
#ifndef ZRRPC_QUERY_ITEM_STATE_ITEM_H
#define ZRRPC_QUERY_ITEM_STATE_ITEM_H

#include "server/tav/zrrpc/state_item.h"

#include <memory>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class QueryItemStateItem : public StateItem {
 public:
  // The object model's workspace item types the kind takes (not resource type codes).
  enum ItemKind {
    KIND_QUERY = 0x1,
    KIND_CHART = 0x2,
    KIND_FOLDER = 0x4,
    KIND_REPORT = 0x100,
    KIND_REPORT_FORMAT = 0x200,
  };

  // An item with no query definition and no workspace item yet.
  QueryItemStateItem(const Kesh::UString& name, int kind);
  QueryItemStateItem(const Kesh::UString& name, const AdQueryDefPtr& query_def, const AdBucketPtr& bucket,
                     int kind);
  // An item that carries raw content, such as a report format's file: it takes the array, of which
  // `content_length` bytes are the content. A negative length is taken as 0.
  QueryItemStateItem(const Kesh::UString& name, int kind, std::unique_ptr<unsigned char[]> content,
                     int content_length);
  // A report built from a report definition: kind report, no query definition, no workspace item.
  QueryItemStateItem(const Kesh::UString& name, const ZRSmartPtr<ZRReportDef>& report_def);
  // When the item is a folder, drops the folder permission changes that were never committed.
  ~QueryItemStateItem() override;

  const AdQueryDefPtr& query_def() const { return query_def_; }
  void set_query_def(const AdQueryDefPtr& query_def) { query_def_ = query_def; }
  // The workspace item the item lives in; an empty handle when it has none.
  const AdBucketPtr& bucket() const { return bucket_; }
  void set_bucket(const AdBucketPtr& bucket) { bucket_ = bucket; }
  ZRSmartPtr<ZRReportDef> report_def() const { return report_def_; }
  void set_report_def(const ZRSmartPtr<ZRReportDef>& report_def) { report_def_ = report_def; }
  bool is_modified() const { return modified_; }
  void set_modified(bool modified) { modified_ = modified; }
  // The access-control list of a folder being made, applied when its change context is delivered.
  const AdPermissionSetPtr& permission_set() const { return permission_set_; }
  void set_permission_set(const AdPermissionSetPtr& permissions) { permission_set_ = permissions; }
  // Whether the query is to be the user's start-up query once delivered.
  bool is_startup() const { return startup_; }
  void set_startup(bool startup) { startup_ = startup; }
  Kesh::UString name() const { return name_; }
  int kind() const { return kind_; }

  bool has_content() const { return has_content_; }
  // Meaningful only when has_content().
  const unsigned char* content() const { return content_.get(); }
  int content_length() const { return has_content_ ? content_length_ : 0; }
  // A new array of content_length() + 1 bytes: the content and a zero byte.
  std::unique_ptr<unsigned char[]> copy_content() const;

 private:
  AdQueryDefPtr query_def_;
  AdBucketPtr bucket_;
  ZRSmartPtr<ZRReportDef> report_def_;
  bool modified_;
  AdPermissionSetPtr permission_set_;
  Kesh::UString name_;
  int kind_;
  bool has_content_;
  std::unique_ptr<unsigned char[]> content_;
  int content_length_;
  bool startup_ = false;
};

}  // namespace ZrRpc

#endif
