/*
 * Reads one activity selector and answers any activity it names with a fixed error message. The
 * work is split in two: unmarshal_args turns the argument into an activity and leaves a failure in
 * the status, and send_activity_browser_params runs only for an activity that is not null.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_activity_browser_params_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_GetActivityBrowserParamsRpc";
enum { k_msg_no_browser_params = 166 };

}  // namespace

void WQW_GetActivityBrowserParamsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_CommonActivity activity;
  if (!unmarshal_args(activity)) return;
  // The lookup can succeed and still leave the activity null, as with an empty selector; the
  // request then ends with the status 0 set by unmarshal_args.
  if (!activity.is_null()) send_activity_browser_params(activity);
}

bool WQW_GetActivityBrowserParamsRpc::unmarshal_args(WQW_CommonActivity& activity) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  char* selector = args.text("Activity");
  if (!args.ok()) return false;
  // Works on the argument's own buffer, hence the non-const pointer, and has to come before the
  // lookup that reads the same buffer.
  WQW_WQase::convert_pname_to_local(selector);
  return status()->set_status(WQW_CommonActivity::construct_from_selector(selector, activity, nullptr));
}

void WQW_GetActivityBrowserParamsRpc::send_activity_browser_params(const WQW_CommonActivity&) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_activity_browser_params");
  status()->set_status(WCM_STATUS_ERROR);
  status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_browser_params);
}
