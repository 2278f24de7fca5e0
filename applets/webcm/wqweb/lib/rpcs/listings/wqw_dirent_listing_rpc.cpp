/*
 * Lists a directory of a view, or the level of the namespace made up by repository tags, and sends
 * a count part followed by one part for each entry sent. The same body serves several kinds of
 * request, told apart by kind(). unmarshal_args fills a Listing, get_sub_directories adds the
 * entries and marshal_results writes them, with the status tested after each of the first two.
 * Arguments are read before the snapshot is opened; reading and writing the entries happen while
 * it is held.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_dirent_listing_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

namespace {

// wqw_rpcs text of a view without a tag.
constexpr int k_msg_no_view_tag = 7;

}  // namespace

void WQW_DirentListingRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, class_name(), "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  Listing listing;
  unmarshal_args(listing);
  if (!status()->is_ok()) return;
  // The entries describe one state of the repository, read in one snapshot.
  const VobReadSnapshot snapshot;
  get_sub_directories(listing);
  if (status()->is_ok()) marshal_results(listing);
}

// For the view root kind one argument is read and the path and tag stay untouched, as the later
// steps do not use them. The other kinds read the view root first, then Pname.
void WQW_DirentListingRpc::unmarshal_args(Listing& listing) {
  WQW_Trace trace(WQW_Trace::WQRC, class_name(), "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  if (kind() == VIEW_ROOT_SUB_DIRECTORIES) {
    // Only the view's existence counts: the listing is made of the repository tags alone.
    SUM_View view;
    args.view(view);
    if (args.ok()) status()->set_status(view.view_root(listing.view_root));
    return;
  }
  args.view_root(listing.view_root);
  if (!args.ok()) return;
  const int code =
      cmd_utl_get_view_tag(listing.view_root.string(), 0, sizeof listing.view_tag, listing.view_tag);
  if (code != 0) {
    status()->set_status(code);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_view_tag, listing.view_root.string(),
                     status()->strerror());
    return;
  }
  char* path = args.path("Pname");
  if (!args.ok()) return;
  // The path is relative to the view root whatever separators begin or end it; "" and "." name the root.
  while (*path == '/') ++path;
  // Cuts the trailing separators in place: "/src//" is "src//" here and ends as "src". For "/"
  // nothing is left by now and the loop does not run.
  for (size_t n = std::strlen(path); n > 0 && path[n - 1] == '/'; --n) path[n - 1] = '\0';
  // Has to follow the trimming: "/./" has only now become ".".
  if (std::strcmp(path, ".") == 0) *path = '\0';
  listing.path = path;
  // Tests the trimmed path, the one the listing will use, so the check and the lookup see the same
  // text.
  if (wqw_path_leaves_view(listing.view_root.string(), listing.path)) args.invalid("Pname");
}

// Picks between two sources. A path that is an element is read from the repository with
// get_dirents; the view root, or a path that is no element, is answered from the tags that lie
// below it. An error of the element test ends the method and is not taken as a "no".
void WQW_DirentListingRpc::get_sub_directories(Listing& listing) {
  WQW_Trace trace(WQW_Trace::WQRC, class_name(), "get_sub_directories");
  WQW_WQase& wqase = *facade();
  // marshal_results passes the same condition to the marshalling of each entry, so the two have to
  // be changed together.
  const bool with_replication = kind() != DIRECTORY_CONTENTS;
  // Above the repository roots (the view root itself) the namespace is made of the repository tags alone.
  if (kind() != VIEW_ROOT_SUB_DIRECTORIES && listing.path[0] != '\0') {
    const char* root = listing.view_root.string();
    const bool element = wqase.is_element(root, listing.path, *status());
    if (!status()->is_ok()) return;
    if (element) {
      const bool directory = wqase.is_directory(root, listing.path, *status());
      // An element that is not a directory adds no entries and is not an error by itself, so the
      // client gets a count part without entry parts.
      if (directory && status()->is_ok()) {
        wqase.get_dirents(listing.view_tag, root, listing.path, false, *pool(), &listing.entries,
                          listing.count, *status());
      }
      return;
    }
    // The tag lookup starts with an empty status, whatever the element test left beside its zero
    // code.
    status()->clear();
  }
  SUM_String prefix(kind() == VIEW_ROOT_SUB_DIRECTORIES ? "" : listing.path);
  wqase.get_tag_component_sub_directories(prefix, *pool(), &listing.entries, listing.count, *status(),
                                          with_replication);
}

// The count goes out first, so the entries are passed over twice with the same filter. Of five
// entries with two files among them, SUB_DIRECTORIES announces and sends three, the other kinds
// five. If the two filters differ, the announced number no longer matches the parts that follow.
void WQW_DirentListingRpc::marshal_results(const Listing& listing) {
  WQW_Trace trace(WQW_Trace::WQRC, class_name(), "marshal_results");
  const bool view_root = kind() == VIEW_ROOT_SUB_DIRECTORIES;
  const bool directories_only = kind() == SUB_DIRECTORIES;
  int sent = 0;
  for (int i = 0; i < listing.count; ++i) {
    if (!directories_only || listing.entries[i].description.is_dir) ++sent;
  }
  const char* count_name = view_root ? "numSubDirectories" : "NumDirents";
  const char* entry_name = view_root ? "SubDirectory" : "Dirent";
  WQW_ResultPart count(count_name);
  count.add_header_int(count_name, sent);
  // A failed write ends the listing at once; parts already written are not taken back.
  if (!WQW_PropertyGroups::write(*this, count, *status())) return;
  for (int i = 0; i < listing.count; ++i) {
    const WQW_WQase::DirEntry& entry = listing.entries[i];
    if (directories_only && !entry.description.is_dir) continue;
    WQW_ResultPart part(entry_name);
    part.add_header(entry_name, entry.name);
    entry.description.marshal(part, kind() != DIRECTORY_CONTENTS);
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}
