/*
 * Reads the view, element path and version choices through the base's unmarshal_args and, if that
 * succeeds, lets marshal_args send the named versions; the request's state lives in locals of one
 * method.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_compare_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_CompareRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_CompareRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  char* element_path = nullptr;
  std::vector<VersionChoice> choices;
  unmarshal_args(view, element_path, choices, args);
  if (status()->is_ok()) marshal_args(view, element_path, choices);
}
