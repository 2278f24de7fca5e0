/*
 * Answers a request with the load scopes of one view, sent as a single plain-text part. When
 * checking the arguments, reading the view or taking its tag fails, the method returns before that
 * part is written.
 */
#include "applets/webcm/wqweb/lib/rpcs/wqw_ws_get_scopes_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/rpcs/wqw_view_arg.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_WsGetScopesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_WsGetScopesRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_ReqArgsParser args(request()->rpcargs());
  SUM_View view;
  wqw_read_view_arg(args, view, *status());
  if (!status()->is_ok()) return;
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return;
  const char* scopes = facade()->get_view_load_scopes(tag.string(), *pool(), *status());
  // strlen needs a real string, so a null answer becomes an empty part of length 0.
  if (scopes == nullptr) scopes = "";
  WQW_MultipartData part("RpcResult", wqw_mp::TEXT_PLAIN, nullptr, scopes,
                         static_cast<int64_t>(std::strlen(scopes)));
  write_part(part, false);
}
