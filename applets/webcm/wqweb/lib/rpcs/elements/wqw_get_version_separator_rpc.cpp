/*
 * Sends the separator the facade puts between an element path and a version string, as a single
 * part. The argument check comes first, and if it fails the part is not written.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_version_separator_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

void WQW_GetVersionSeparatorRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetVersionSeparatorRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_ResultPart part("Separator");
  part.add_header("Separator", facade()->get_ver_ext_string());
  write_part(part, false);
}
