// "WQW_WQase::rmview_rpc": removes the view named by ViewUuid (required), its copy area with it. The facade
// refuses a view that is the target of a deliver or rebase in progress, and the libraries one that neither
// the user nor an administrator owns. No part.
#ifndef WQWEB_RPCS_WQW_RMVIEW_RPC_H
#define WQWEB_RPCS_WQW_RMVIEW_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_RmviewRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::rmview_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_RMVIEW_RPC_H
