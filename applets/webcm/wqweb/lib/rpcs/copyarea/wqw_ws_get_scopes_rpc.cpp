/*
 * Turns the requested view into its tag, asks the facade for that tag's load scopes and returns
 * the text unchanged as the part's body.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_ws_get_scopes_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_WsGetScopesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_WsGetScopesRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return;
  const char* scopes = facade()->get_view_load_scopes(tag.string(), *pool(), *status());
  // Null becomes an empty text so that the length can be taken and the part still written; the
  // status keeps what the facade reported.
  if (scopes == nullptr) scopes = "";
  WQW_ResultPart part("RpcResult", scopes, static_cast<int64_t>(std::strlen(scopes)));
  write_part(part, false);
}
