/*
 * Makes an activity the current one of a view. The two argument texts are turned into a view and
 * an activity object, and the facade is then called with the view's tag instead of its uuid. Each
 * step stores its code in the request's status, and a failure ends the request before the facade
 * is reached.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_set_current_activity_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_SetCurrentActivityRpc";

}  // namespace

void WQW_SetCurrentActivityRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  const char* selector = nullptr;
  const char* view_uuid = nullptr;
  unmarshal_args(selector, view_uuid);
  if (!status()->is_ok()) return;
  if (selector == nullptr || view_uuid == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  SUM_Uuid uuid;
  SUM_View view;
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view))) {
    return;
  }
  WQW_CommonActivity activity;
  // The view has to be built first, because it is passed along when the selector is resolved.
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(selector, activity, &view))) return;
  setCurrentActivity(activity, view);
}

// Reads both texts without a test in between; the caller checks the status before it uses either
// pointer.
void WQW_SetCurrentActivityRpc::unmarshal_args(const char*& selector, const char*& view_uuid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  selector = args.text("Selector");
  view_uuid = args.text("ViewUuid");
}

void WQW_SetCurrentActivityRpc::setCurrentActivity(const WQW_CommonActivity& activity, const SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "setCurrentActivity");
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return;
  // The facade gets a copy from the request's pool, not the buffer of the local string.
  char* copy = WQW_RPC_STRDUP(*pool(), tag.string(), *status());
  if (copy == nullptr) return;
  WQW_WQase::set_current_activity_by_view_tag(copy, activity, *pool(), *status());
}
