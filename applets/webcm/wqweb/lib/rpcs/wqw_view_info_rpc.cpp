/*
 * Looks up the view named in the arguments and answers with one empty-bodied part whose headers
 * tell its kind and its tag.
 */
#include "applets/webcm/wqweb/lib/rpcs/wqw_view_info_rpc.h"

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/rpcs/wqw_view_arg.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_ViewInfoRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_ViewInfoRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_ReqArgsParser args(request()->rpcargs());
  SUM_View view;
  wqw_read_view_arg(args, view, *status());
  if (!status()->is_ok()) return;
  // The part is filled as the lookups succeed and written last, so a failure in either one returns
  // with its code in the status and no half-filled part sent.
  WQW_MultipartData part("RpcResult", wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  bool is_oxa = false;
  if (!status()->set_status(SUM_View::is_sum_view(view, is_oxa))) return;
  part.add_header("IsOxaView", is_oxa ? "Y" : "N");
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return;
  part.add_header_string("ViewTag", tag);
  write_part(part, false);
}
