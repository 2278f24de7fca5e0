// The base of the providers of workspace items (stored queries and charts, query folders, reports and report
// formats): an item is a stored bucket of the workspace, or a QueryItemStateItem that a client is making or
// copying and that may have no bucket yet. The base answers the names, ids and parent of a stored item.
//
// The four providers (QueryProps 36, QueryFolderProps 37, ReportProps 38, ReportFormatProps 39) are made by
// the resource factory under the process lock, or by the handlers that make new items.
#ifndef ZRRPC_QUERY_ITEM_PROPS_H
#define ZRRPC_QUERY_ITEM_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/state_item.h"

#include <string>

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class QueryItemStateItem;

// Reference kinds of workspace items in fetch replies.
enum WorkspaceReference {
  REF_WS_RECORD_TYPE = 31,
  REF_WS_QUERY = 35,
  REF_WS_QUERY_FOLDER = 36,
  REF_WS_REPORT = 37,
  REF_WS_REPORT_FORMAT = 38,
};

class QueryItemProps : public PropsResource {
 public:
  // `bucket` empty: an item without a bucket.
  QueryItemProps(LoginSession* login_session, const AdBucketPtr& bucket);
  ~QueryItemProps() override;

  // The names, ids, parent and master replica of a stored item; an item without a bucket answers its dbid
  // as an empty integer and the rest as unsupported.
  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // Two sets, one for an item with a bucket and one without.
  const std::set<int>& supported_props() const override;
  // "<label>: (zrobj:<bucket text>)", or "no bucket".
  virtual std::string describe_bucket(const char* label) const;

  const AdBucketPtr& bucket() const { return bucket_; }
  bool has_bucket() const { return bucket_ != nullptr; }

 protected:
  // A subclass's own ids together with the base set that matches the bucket.
  static std::set<int> with_item_props(bool with_bucket, std::initializer_list<int> ids);
  // The state item as a QueryItemStateItem: reason 40, message 44 naming "non-null" or
  // "QueryItemStateItem" otherwise.
  static QueryItemStateItem* query_item(const StateItemPtr& item);

  AdBucketPtr bucket_;
};

}  // namespace ZrRpc

#endif
