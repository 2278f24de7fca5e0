/*
 * Turns a uuid text into a view, asks the view for its current activity and describes that
 * activity in a single part. A view without one is an ordinary case that leaves the reply empty.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_current_activity_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_view.h"

void WQW_GetCurrentActivityRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_GetCurrentActivityRpc", "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_uuid = args.text("viewUuid");
  if (!args.ok()) return;
  SUM_Uuid uuid;
  SUM_View view;
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view))) {
    return;
  }
  SUM_Activity activity;
  const int code = view.current_activity(activity);
  // TBS_ST_NOT_FOUND is kept out of the status, which still holds the 0 of the lookups above; the
  // null test that follows then ends the request without a part.
  if (code != 0 && code != TBS_ST_NOT_FOUND) {
    status()->set_status(code);
    return;
  }
  if (activity.is_null()) return;
  WQW_ActivityFacts facts;
  if (!status()->set_status(facts.read(activity))) return;
  WQW_ResultPart part("Act");
  // These header names begin in lower case, unlike the Dbid and ReplicaUuid of
  // get_activity_checkouts_rpc, so the two layouts are not interchangeable.
  part.add_header_ulong("dbid", activity.dbid());
  part.add_header_oid("replicaUuid", facts.replica);
  part.add_header_string("name", facts.name);
  part.add_header_string("headline", facts.title);
  write_part(part, false);
}
