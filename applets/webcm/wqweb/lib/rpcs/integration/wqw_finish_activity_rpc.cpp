/*
 * Resolves a selector to its Oxa activity, then runs that activity's pre-operation, checkout test
 * and post-operation in this order, returning at the first step that fails. Open checkouts end the
 * request early with a part instead of an error, so a client that wants to go on sends a second
 * request with resume set.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_finish_activity_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

enum { k_msg_unbound = 88 };

}  // namespace

void WQW_FinishActivityRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_FinishActivityRpc", "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("actSel");
  if (!args.ok()) return;
  WQW_CommonActivity common;
  SUM_String name;
  SUM_Activity activity;
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(selector, common, nullptr)) ||
      !status()->set_status(common.name(name))) {
    return;
  }
  // The name is fetched before this lookup because message 88 needs it when no activity is found.
  if (int code = common.oxa_activity(activity)) {
    if (code == TBS_ST_NOT_FOUND) {
      imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_msg_unbound, name.string());
    }
    status()->set_status(code);
    return;
  }
  const bool resume = args.flag("resume");
  if (!args.ok()) return;
  // Resuming skips only the pre-operation. The checkout test below runs again, so a resumed
  // request whose checkouts are still open gets the same part and stops once more.
  if (!resume && !status()->set_status(activity.zraction_preop(""))) return;
  bool checkouts = false;
  if (!status()->set_status(activity.has_checkouts(&checkouts))) return;
  if (checkouts) {
    // The status is 0 at this point, so the part alone tells the client that the activity is not
    // finished.
    WQW_ResultPart part("hasCsetCheckouts");
    write_part(part, false);
    return;
  }
  status()->set_status(activity.zraction_postop(""));
}
