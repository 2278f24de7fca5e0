/*
 * Picks an activity, either from a selector or as the current one of a view, and sends a part for
 * each checkout the facade reports for it. The facts about the activity are read once and repeated
 * in each part, next to the path and view of the single checkout. Finding no activity is an empty
 * answer, not an error.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_activity_checkouts_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_GetActivityCheckoutsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetActivityCheckoutsRpc", "send_response_body");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_Activity activity;
  int code = 0;
  // A given Activity decides the matter: ViewUuid is then not read at all.
  if (char* selector = args.optional_text("Activity")) {
    WQW_WQase::convert_pname_to_local(selector);
    WQW_CommonActivity common;
    code = WQW_CommonActivity::construct_from_selector(selector, common, nullptr);
    if (code == 0) code = common.oxa_activity(activity);
  } else {
    SUM_View view;
    args.view(view);
    if (!args.ok()) return;
    code = view.current_activity(activity);
  }
  // Both branches keep their result in a local so that it can be tested here first. Storing
  // TBS_ST_NOT_FOUND in the status would turn the empty answer into a failure.
  if (code == TBS_ST_NOT_FOUND) return;
  if (!status()->set_status(code)) return;
  if (activity.is_null()) return;
  WQW_WQase::CheckoutInfo* checkouts = nullptr;
  int count = 0;
  // Reports through the status it is given, not through a return value, hence the separate test
  // after it.
  facade()->get_activity_checkouts(activity, *pool(), &checkouts, count, *status());
  if (!status()->is_ok()) return;
  WQW_ActivityFacts facts;
  if (!status()->set_status(facts.read(activity))) return;
  for (int i = 0; i < count; ++i) {
    const WQW_WQase::CheckoutInfo& checkout = checkouts[i];
    char path[WQW_PNAME_BUFFER_SIZE];
    tbs_uuid_t view_uuid;
    static_assert(sizeof view_uuid == sizeof checkout.view_uuid, "a view uuid is 16 bytes");
    // The checkout holds the uuid as raw bytes. Copying them avoids the alignment and aliasing
    // trouble of a pointer cast, and the assertion stops the build if the two sizes ever differ.
    std::memcpy(&view_uuid, checkout.view_uuid, sizeof view_uuid);
    WQW_ResultPart part("CheckoutInfo");
    // A null path or view tag is sent as an empty header, so each part carries the same set of
    // headers.
    part.add_header("Pname", pname_to_slashes(checkout.path != nullptr ? checkout.path : "", path));
    part.add_header_uuid("ViewUuid", SUM_Uuid(view_uuid));
    part.add_header("ViewTag", checkout.view_tag != nullptr ? checkout.view_tag : "");
    part.add_header_oid("ReplicaUuid", facts.replica);
    part.add_header_ulong("Dbid", activity.dbid());
    part.add_header_string("ID", facts.name);
    part.add_header_string("Headline", facts.title);
    write_part(part, false);
  }
}
