/*
 * Turns the ViewType text into flags for the facade's view list and sends one part for each view
 * returned. The whole list is fetched before the first part goes out, and a failed write ends the
 * sending.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_views_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_EnumerateViewsRpc";

}  // namespace

void WQW_EnumerateViewsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_type = args.text("ViewType");
  // get_views gives the text straight to strcmp, so it is called only when the argument was read.
  if (args.ok()) get_views(view_type);
}

void WQW_EnumerateViewsRpc::get_views(const char* view_type) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_views");
  const int flags = std::strcmp(view_type, "OXA") == 0    ? WQW_WQase::VIEW_LIST_OXA
                    : std::strcmp(view_type, "BASE") == 0 ? WQW_WQase::VIEW_LIST_NOT_OXA
                                                          : 0;
  WQW_WQase::ViewTagEntry* views = nullptr;
  int count = 0;
  facade()->get_view_list(flags, *pool(), &views, count, *status());
  // The status test also covers a failed get_view_list: views is then not touched, whatever count
  // holds.
  for (int i = 0; i < count && status()->is_ok(); ++i) {
    WQW_ResultPart part("ViewFound");
    part.add_header("View", views[i].tag);
    part.add_header("Uuid", views[i].uuid);
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}
