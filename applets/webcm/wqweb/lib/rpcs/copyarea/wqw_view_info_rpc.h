// "WQW_WQase::viewinfo_rpc": whether a view is an Oxa view, and its tag. Arguments (required): ViewUuid.
// Part "RpcResult" with the fields "IsOxaView" ("Y" or "N") and "ViewTag"; a failure writes no part.
#ifndef WQWEB_RPCS_WQW_VIEW_INFO_RPC_H
#define WQWEB_RPCS_WQW_VIEW_INFO_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_ViewInfoRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::viewinfo_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_VIEW_INFO_RPC_H
