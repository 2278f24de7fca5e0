// "WQW_WQase::compare_rpc": the versions a client names, for it to compare (arguments and parts:
// wqw_abstract_compare_merge_rpc.h and wqw_get_version_rpc.h).
#ifndef WQWEB_RPCS_WQW_COMPARE_RPC_H
#define WQWEB_RPCS_WQW_COMPARE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_abstract_compare_merge_rpc.h"

class WQW_CompareRpc : public WQW_AbstractCompareMergeRpc {
 public:
  using WQW_AbstractCompareMergeRpc::WQW_AbstractCompareMergeRpc;
  static const char* rpc_name() { return "WQW_WQase::compare_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_COMPARE_RPC_H
