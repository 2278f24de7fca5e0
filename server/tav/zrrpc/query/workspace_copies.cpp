/*
 * Builds copies of workspace items from two sources: buckets reached from a folder, and state
 * items that the request itself carries. Both routes form the new path by swapping the old root
 * for the request's name, choose a way of copying by what the item holds, and append path, item
 * and type code to the caller's list. Query definitions go through CopyQueryDef, reports get a
 * newly built definition, and raw content is duplicated byte for byte. Ownership passes from the
 * raw pointers that the helpers return to the shared pointers in the list.
 */
#include "server/tav/zrrpc/query/workspace_copies.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"

#include <cstring>
#include <memory>
#include <vector>

namespace ZrRpc {

namespace {

// Queries, charts, folders and reports are copied below a folder; report formats are not.
constexpr unsigned kCopiedMask = 0x107;
// A kind, compared with a state item's kind(); the three codes below are resource types, a
// separate numbering.
constexpr int kReportKind = 0x100;
constexpr int kTypeQuery = 36;
constexpr int kTypeFolder = 37;
constexpr int kTypeReport = 38;
// Folders nest at most this deep in a copy.
constexpr int kMaxCopyDepth = 256;

void copy_tree(CopyQueryArgs& request, const Kesh::UString& old_root, const AdWorkspaceMgr& mgr,
               const AdBucketPtr& bucket, CopyList& list, int depth) {
  // Depth starts at 0, so levels 0 to 255 are copied and deeper ones are dropped without an error.
  if (depth >= kMaxCopyDepth || request.has_dbid(bucket->GetDbId())) {
    return;
  }
  const Kesh::UString path =
      replace_prefix(old_root, request.name(), bucket_path_name(bucket->GetSession(), bucket));
  const int type = bucket_resource_type(bucket);
  const int kind = static_cast<int>(bucket->GetType());
  StateItemPtr item;
  if (is_folder_bucket(&bucket)) {
    item.reset(new QueryItemStateItem(path, kind));
  } else if (type == kTypeQuery) {
    AdQueryDefPtr stored;
    bucket_query_def(bucket, stored);
    // Held by its concrete type first, because set_startup is called before the pointer goes into
    // the general item. The empty bucket pointer keeps the source's bucket out of the copy.
    std::shared_ptr<QueryItemStateItem> query =
        std::make_shared<QueryItemStateItem>(path, CopyQueryDef(stored), AdBucketPtr(), kind);
    query->set_startup(false);
    item = query;
  } else if (type == kTypeReport) {
    LoginSession& login = request.login_session();
    item.reset(copy_report_def(login.session(),
                               login.session()->GetWorkSpace()->GetReportDefByDbId(bucket->GetDbId()), path,
                               nullptr));
  } else {
    item.reset(copy_bucket_content(path, bucket));
  }
  // The parent is appended before its children, so the copied root is the first entry and callers
  // can find it there.
  list.push_back(CopiedItem{path, item, type});
  if (is_folder_bucket(&bucket)) {
    std::vector<unsigned> ids;
    folder_child_bucket_ids(bucket, kCopiedMask, ids);
    for (unsigned id : ids) {
      copy_tree(request, old_root, mgr, mgr.GetBucket(static_cast<int>(id)), list, depth + 1);
    }
  }
}

}  // namespace

void copy_folder_tree(CopyQueryArgs& request, const Kesh::UString& old_root, const AdWorkspaceMgr& mgr,
                      const AdBucketPtr& bucket, CopyList& list) {
  copy_tree(request, old_root, mgr, bucket, list, 0);
}

void copy_state_items(CopyQueryArgs& request, const Kesh::UString& old_root, CopyList& list) {
  for (CopyQueryArgs::ItemIter entry = request.items_begin(); entry != request.items_end(); ++entry) {
    QueryItemStateItem* source =
        checked_cast<QueryItemStateItem>(entry->state_item().get(), "QueryItemStateItem");
    const Kesh::UString path = replace_prefix(old_root, request.name(), source->name());
    StateItemPtr item;
    // Folder is the fallback: it stands when the item has no content, is no report and has no
    // query definition.
    int type = kTypeFolder;
    // Content is tested first, so an item with raw content is copied as content whatever its kind
    // says.
    if (source->has_content()) {
      item.reset(
          new QueryItemStateItem(path, source->kind(), source->copy_content(), source->content_length()));
      type = bucket_type_to_resource_type(static_cast<unsigned>(source->kind()));
    } else if (source->kind() == kReportKind) {
      item.reset(copy_report_def(request.login_session().session(), source->report_def(), path, nullptr));
      type = kTypeReport;
    } else {
      std::shared_ptr<QueryItemStateItem> copy = std::make_shared<QueryItemStateItem>(path, source->kind());
      if (source->query_def()) {
        copy->set_query_def(CopyQueryDef(source->query_def()));
        type = kTypeQuery;
      }
      copy->set_startup(false);
      item = copy;
    }
    list.push_back(CopiedItem{path, item, type});
  }
}

QueryItemStateItem* copy_bucket_content(const Kesh::UString& path, const AdBucketPtr& bucket) {
  const std::vector<unsigned char>& data = bucket->GetContent();
  std::unique_ptr<unsigned char[]> content;
  if (!data.empty()) {
    // One byte more than the content holds a closing zero that the length leaves out: 5 bytes of
    // content allocate 6 and report 5.
    content.reset(new unsigned char[data.size() + 1]);
    std::memcpy(content.get(), data.data(), data.size());
    content[data.size()] = 0;
  }
  return new QueryItemStateItem(path, static_cast<int>(bucket->GetType()), std::move(content),
                                static_cast<int>(data.size()));
}

QueryItemStateItem* copy_report_def(const ZRSmartPtr<ZRSession>& session,
                                    const ZRSmartPtr<ZRReportDef>& source, const Kesh::UString& path,
                                    const AdBucketPtr* parent) {
  ZRSmartPtr<ZRReportDef> copy = session->GetWorkSpace()->BuildReportDef();
  copy->SetName(om_text(last_path_segment(path)));
  copy->SetReportFormatId(source->GetReportFormatId(), 1);
  copy->SetQueryDefId(source->GetQueryDefId(), 1);
  // The unique pointer frees the item if set_bucket throws; release then hands it to the caller.
  std::unique_ptr<QueryItemStateItem> item(new QueryItemStateItem(path, copy));
  if (parent != nullptr && *parent) {
    item->set_bucket(*parent);
  }
  return item.release();
}

void delete_copy_items(CopyList& list) {
  for (CopiedItem& entry : list) {
    // Gives up this list's share only; an item that is also held elsewhere lives on.
    entry.item.reset();
  }
}

}  // namespace ZrRpc
