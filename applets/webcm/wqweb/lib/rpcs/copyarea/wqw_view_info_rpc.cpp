/*
 * Looks up the view named in the request and answers with one part made only of header fields, its
 * kind and its tag.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_info_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_ViewInfoRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_ViewInfoRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  WQW_ResultPart part("RpcResult");
  bool is_oxa = false;
  if (!status()->set_status(SUM_View::is_sum_view(view, is_oxa))) return;
  part.add_header("IsOxaView", is_oxa ? "Y" : "N");
  SUM_String tag;
  // The tag is read before anything is written, so a failure here drops the part whole, including
  // the field already added.
  if (!status()->set_status(view.tag(tag, 0))) return;
  part.add_header_string("ViewTag", tag);
  write_part(part, false);
}
