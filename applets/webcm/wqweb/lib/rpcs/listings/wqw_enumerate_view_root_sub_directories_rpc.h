// "WQW_WQase::enumerate_view_root_sub_directories_rpc": the first components of every repository tag
// (wqw_dirent_listing_rpc.h).
#ifndef WQWEB_RPCS_WQW_ENUMERATE_VIEW_ROOT_SUB_DIRECTORIES_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_VIEW_ROOT_SUB_DIRECTORIES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_dirent_listing_rpc.h"

// Selects the top-level variant of the shared listing. Unlike its two siblings it needs no
// directory argument, since the view root itself is listed. The inherited send_response_body does
// the work, and this class only states the kind and its name for the base.
class WQW_EnumerateViewRootSubDirectoriesRpc : public WQW_DirentListingRpc {
 public:
  using WQW_DirentListingRpc::WQW_DirentListingRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_view_root_sub_directories_rpc"; }

 protected:
  Kind kind() const override { return VIEW_ROOT_SUB_DIRECTORIES; }
  const char* class_name() const override { return "WQW_EnumerateViewRootSubDirectoriesRpc"; }
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_VIEW_ROOT_SUB_DIRECTORIES_RPC_H
