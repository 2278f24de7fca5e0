// "WQW_WQase::new_save_dir_merge_rpc": records the result of a directory merge. The whole request goes to the
// facade (WQW_WQase::new_save_dir_merge_rpc), which also sends the copy area's changes as update parts.
#ifndef WQWEB_RPCS_WQW_SAVE_DIR_MERGE_RPC_H
#define WQWEB_RPCS_WQW_SAVE_DIR_MERGE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_SaveDirMergeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::new_save_dir_merge_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_SAVE_DIR_MERGE_RPC_H
