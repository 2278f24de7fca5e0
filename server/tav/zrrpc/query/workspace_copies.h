// The copies that copy_query makes of workspace items: state items under new paths that hold copies of the
// stored definitions, new report definitions and copies of raw content, so that the stored items never
// change. A copy list is a CopyQueryResp::Items: new path, state item, resource type code.
#ifndef ZRRPC_WORKSPACE_COPIES_H
#define ZRRPC_WORKSPACE_COPIES_H

#include "server/tav/zrrpc/calls/property_messages.h"

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class QueryItemStateItem;

typedef CopyQueryResp::Items CopyList;

// Copies `bucket` and, for a folder, everything below it (queries, charts, folders and reports; report
// formats stay), depth first in folder order, each under the request's new name in place of `old_root`.
// A bucket whose database id the request lists is left out with everything below it.
void copy_folder_tree(CopyQueryArgs& request, const Kesh::UString& old_root, const AdWorkspaceMgr& mgr,
                      const AdBucketPtr& bucket, CopyList& list);

// Copies each state item the request lists, in order, under the request's new name in place of `old_root`.
void copy_state_items(CopyQueryArgs& request, const Kesh::UString& old_root, CopyList& list);

// A new item under `path` holding a copy of the stored item's raw content (no content when it is empty) and
// its type bits as kind.
QueryItemStateItem* copy_bucket_content(const Kesh::UString& path, const AdBucketPtr& bucket);

// A new report definition named by the last segment of `path`, running the source's query with its report
// format, as a report item under the whole path; it lives in `parent` when one is given. Nothing is stored.
// The caller owns the item.
QueryItemStateItem* copy_report_def(const ZRSmartPtr<ZRSession>& session,
                                    const ZRSmartPtr<ZRReportDef>& source, const Kesh::UString& path,
                                    const AdBucketPtr* parent);

// Drops the state item of every entry; the entries stay.
void delete_copy_items(CopyList& list);

}  // namespace ZrRpc

#endif
