// Naming and finding the items of the change-request workspace (stored queries, charts, folders, reports and
// report formats, each a bucket of the object model under the public or a personal top folder): path names
// and their look-up, the kind of an item as a resource type code and as a resource tag, its database-id
// text, its stored query definition and a folder's child ids.
//
// Bucket types are bits: 1 query, 2 chart, 4 folder, 0x100 report, 0x200 report format.
#ifndef ZRRPC_WORKSPACE_BUCKETS_H
#define ZRRPC_WORKSPACE_BUCKETS_H

#include <functional>
#include <memory>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/zr_object_model.h"

namespace Kesh {
class Selector;
}

namespace ZrRpc {

class LoginSession;

// The names by which paths name the two top folders in the session.
Kesh::UString public_top_folder_name(const AdSessionPtr& session);
Kesh::UString personal_top_folder_name(const AdSessionPtr& session);

// The path of an item: the top folder's name, then the names of the folders below it and of the item, each
// escaped as a selector segment, joined by "/". A top folder's path is its top name alone.
Kesh::UString bucket_path_name(const AdSessionPtr& session, const AdBucketPtr& bucket);

// Sets `out` to the item at a path (escapes are removed from the whole path first, a leading "/" is
// optional); null when the first segment names neither top folder or nothing lies at the path. Answers
// whether the path lies in the personal folder. A public folder the user may not open is traced and counts
// as not found; any other object-model failure raises ZRInternalErrorException.
bool find_bucket_by_path(const AdSessionPtr& session, const Kesh::UString& path, AdBucketPtr& out);

// The item's database id in decimal.
Kesh::UString bucket_dbid_string(const AdBucketPtr& bucket);

// True when the handle is given, holds an item, and the item's type has the folder bit.
bool is_folder_bucket(const AdBucketPtr* bucket);

// The resource tag of an item's type, by bits: folder "RES:zr-queryfolder", else query or chart
// "RES:zr-query", else report "RES:zr-report", else report format "RES:zr-report-format", else
// "RES:zr-query".
Kesh::XmlTag::Id bucket_resource_tag(const AdBucketPtr& bucket);

// The query-folder selector of an item, whatever its kind: type "RES:zr-queryfolder", the item's database id
// as name, domain zr, the repository "<dbset>/<database>" of the item's session.
Kesh::UString bucket_folder_selector(const AdBucketPtr& bucket);

// The kind of reference the fetch stream writes for an item, comparing the whole type value: folder 36,
// report 37, report format 38, anything else (queries and charts among them) 35.
int bucket_reference_kind(const AdBucketPtr& bucket);

// The resource type code of a bucket type, comparing the whole value: folder 37, report 38, report format
// 39, anything else (queries and charts among them) 36.
int bucket_type_to_resource_type(unsigned type);
int bucket_resource_type(const AdBucketPtr& bucket);

// Loads the query or chart definition stored under the item's database id, through the item's own session,
// into `out`. The item's type is not checked first; an object-model failure raises an internal error with
// "Cannot load query definition from bucket".
void bucket_query_def(const AdBucketPtr& bucket, AdQueryDefPtr& out);

// Appends the database ids of the folder's child items whose type shares a bit with `mask`, in folder order.
// Object-model failures are not caught.
void folder_child_bucket_ids(const AdBucketPtr& bucket, unsigned mask, std::vector<unsigned>& ids);

// Visits the items below a folder whose type shares a bit with `mask`, in pre-order: each item before its
// children, a folder's children in folder order. Stops at the first item `visit` answers false for and then
// answers false. The walk keeps its own stack, so deep trees do not deepen the call stack. Object-model
// failures are not caught.
bool for_each_descendent(const AdBucketPtr& folder, unsigned mask,
                         const std::function<bool(const AdBucketPtr&)>& visit);

// Raises reason 4, message 28 when the selector names another repository than the login's.
void check_selector_repository(LoginSession& login, const Kesh::Selector& selector);

}  // namespace ZrRpc

#endif
