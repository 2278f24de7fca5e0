/*
 * Learns a project's naming template by trying it out: it computes a baseline name for the stream
 * with a token in place of a real basename, then reports the result with two flags about it.
 * send_response_body runs unmarshal_args, get_basename and send_basename in turn, each only when
 * the one before succeeded, and carries the stream, the name and the flags between them in locals.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_baseline_naming_template_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"

namespace {

const char k_class[] = "WQW_GetBaselineNamingTemplateRpc";
// Serves as the basename in the computation and is also sent in the reply, so the client can find
// it in BaseName without having the text built in.
const char k_basename_token[] = "<basename>";
// wqw_rpcs texts.
enum { k_rpcs_basename_query = 153, k_rpcs_compute_name = 154, k_rpcs_no_project = 155 };

// Prints the message as an error (it reaches the client through the message capture) and keeps the code.
bool fail(WCM_Status& status, int code, int message) {
  status.set_status(code);
  imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), message);
  // The constant result lets a caller report a failure and leave in one return statement.
  return false;
}

}  // namespace

void WQW_GetBaselineNamingTemplateRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  SUM_Stream stream;
  SUM_String base_name;
  bool contains = false;
  bool is_basename = false;
  // get_basename may have filled some of its outputs before it fails, so they are used only after
  // it returns true.
  if (unmarshal_args(stream) && get_basename(stream, base_name, contains, is_basename)) {
    send_basename(base_name, contains, is_basename);
  }
}

bool WQW_GetBaselineNamingTemplateRpc::unmarshal_args(SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  char* selector = args.text("StreamSelector");
  if (!args.ok()) return false;
  // Changes the argument's buffer in place, so it must run before the lookup reads the selector.
  pname_to_backslashes_in_place(selector);
  return status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream));
}

bool WQW_GetBaselineNamingTemplateRpc::get_basename(const SUM_Stream& stream, SUM_String& base_name,
                                                    bool& contains, bool& is_basename) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_basename");
  SUM_String scratch;
  // If the template put "rel_" before the basename, base_name would become "rel_<basename>". The
  // name returned in scratch is not needed.
  if (const int code = SUM_Baseline::compute_baseline_name(k_basename_token, stream, SUM_Component(), 1, 0,
                                                           scratch, base_name)) {
    return fail(*status(), code, k_rpcs_compute_name);
  }
  // True only for an exact match, that is, when the template adds nothing to the basename:
  // "<basename>" gives true, "rel_<basename>" gives false.
  is_basename = base_name == SUM_String(k_basename_token);
  SUM_Project project;
  if (const int code = stream.project(project)) return fail(*status(), code, k_rpcs_no_project);
  int used = 0;
  // Whether a basename is used is asked of the project itself, not worked out by searching
  // base_name for the token.
  if (const int code = project.basename_used(&used)) return fail(*status(), code, k_rpcs_basename_query);
  contains = used != 0;
  return true;
}

void WQW_GetBaselineNamingTemplateRpc::send_basename(const SUM_String& base_name, bool contains,
                                                     bool is_basename) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_basename");
  WQW_ResultPart part("BaselineName");
  part.add_header_string("BaseName", base_name);
  part.add_header("ContainsBasename", contains ? "1" : "0");
  part.add_header("IsBasename", is_basename ? "1" : "0");
  part.add_header("BasenameToken", k_basename_token);
  WQW_OxaPropertyParts::write(*this, part, *status());
}
