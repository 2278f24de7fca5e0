// "WQW_WQase::enumerate_directory_contents_rpc": the entries of one directory of a view
// (wqw_dirent_listing_rpc.h).
#ifndef WQWEB_RPCS_WQW_ENUMERATE_DIRECTORY_CONTENTS_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_DIRECTORY_CONTENTS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_dirent_listing_rpc.h"

// Supplies the two answers that the base listing class leaves pure virtual, so that its inherited
// send_response_body can serve this call. DIRECTORY_CONTENTS is the kind that asks for every entry
// of the directory and not just the directories.
class WQW_EnumerateDirectoryContentsRpc : public WQW_DirentListingRpc {
 public:
  using WQW_DirentListingRpc::WQW_DirentListingRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_directory_contents_rpc"; }

 protected:
  Kind kind() const override { return DIRECTORY_CONTENTS; }
  const char* class_name() const override { return "WQW_EnumerateDirectoryContentsRpc"; }
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_DIRECTORY_CONTENTS_RPC_H
