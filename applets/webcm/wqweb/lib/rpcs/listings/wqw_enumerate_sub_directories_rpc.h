// "WQW_WQase::enumerate_sub_directories_rpc": the sub-directories of one directory of a view
// (wqw_dirent_listing_rpc.h).
#ifndef WQWEB_RPCS_WQW_ENUMERATE_SUB_DIRECTORIES_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_SUB_DIRECTORIES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_dirent_listing_rpc.h"

// Narrows the shared directory listing to the directories among the entries. The work is done by
// the inherited send_response_body; this class only answers the base's pure virtual questions,
// with SUB_DIRECTORIES as the kind and its own name as text.
class WQW_EnumerateSubDirectoriesRpc : public WQW_DirentListingRpc {
 public:
  using WQW_DirentListingRpc::WQW_DirentListingRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_sub_directories_rpc"; }

 protected:
  Kind kind() const override { return SUB_DIRECTORIES; }
  const char* class_name() const override { return "WQW_EnumerateSubDirectoriesRpc"; }
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_SUB_DIRECTORIES_RPC_H
