// What the directory listings of a view share: "WQW_WQase::enumerate_directory_contents_rpc" and
// "WQW_WQase::enumerate_sub_directories_rpc" list one directory of a view (arguments ViewUuid and Pname, the
// directory relative to the view root, either separator),
// "WQW_WQase::enumerate_view_root_sub_directories_rpc" the top level of the view (argument ViewUuid). Below a
// repository root the entries are the view's; above the roots (a Pname that is no element) they are the
// components of the repository tags below the path. Everything is listed before the first part goes out, so a
// failure writes no part.
//
//   enumerate_directory_contents   "NumDirents" (count), then "Dirent" per entry: Dirent (the name) and the
//                                  entry's description without Replicated
//   enumerate_sub_directories      the same for the directories among them, with Replicated
//   enumerate_view_root_sub_...    "numSubDirectories", then "SubDirectory" per top-level component, with
//                                  Replicated
//
// A Pname that climbs out of the view is refused (1001, "wqw_rpcs" 0) before anything is looked up.
#ifndef WQWEB_RPCS_WQW_DIRENT_LISTING_RPC_H
#define WQWEB_RPCS_WQW_DIRENT_LISTING_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_DirentListingRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  void send_response_body() override;

 protected:
  enum Kind { DIRECTORY_CONTENTS, SUB_DIRECTORIES, VIEW_ROOT_SUB_DIRECTORIES };
  virtual Kind kind() const = 0;
  virtual const char* class_name() const = 0;

 private:
  struct Listing {
    SUM_String view_root;
    char view_tag[256] = "";
    const char* path = "";  // relative to the view root, "/" separators
    WQW_WQase::DirEntry* entries = nullptr;
    int count = 0;
  };
  void unmarshal_args(Listing& listing);
  void get_sub_directories(Listing& listing);
  void marshal_results(const Listing& listing);
};

#endif  // WQWEB_RPCS_WQW_DIRENT_LISTING_RPC_H
