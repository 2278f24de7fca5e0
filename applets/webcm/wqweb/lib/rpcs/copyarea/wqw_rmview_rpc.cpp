/*
 * Removes a view by resolving the request's view argument to its root path and handing that to the
 * facade, whose status becomes the reply; nothing is removed when the argument or the root cannot
 * be resolved.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_rmview_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_RmviewRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_RmviewRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return;
  facade()->remove_view(root.string(), true, *pool(), *status());
}
