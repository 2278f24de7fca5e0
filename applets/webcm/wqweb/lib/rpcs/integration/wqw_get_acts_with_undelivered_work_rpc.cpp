/*
 * Finds the undelivered activities by starting and preparing a deliver from the view's stream and
 * asking it for its activity list, then sends a part for each entry. get_activitylist keeps the
 * deliver object to itself and sets both code and message, so the caller only has to return when
 * it answers false. The listing stops at the first activity that cannot be read, after the parts
 * of the earlier ones have been written.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_acts_with_undelivered_work_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_GetActsWithUndeliveredWorkRpc";
enum {
  k_msg_start_failed = 82,
  k_msg_prepare_failed = 83,
  k_msg_nothing_to_deliver = 84,
  k_msg_activities_failed = 85,
  k_msg_no_description = 86
};

const void* rpcs() { return _wqw_rpcs_lib_msg_table_adr(); }

}  // namespace

void WQW_GetActsWithUndeliveredWorkRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_uuid = args.text("ViewUuid");
  char* target_selector = args.text("StreamSelector");
  if (!args.ok()) return;
  WQW_WQase::convert_pname_to_local(target_selector);

  SUM_Uuid uuid;
  SUM_View view;
  SUM_String tag;
  SUM_Stream source;
  SUM_String root;
  // The order matters: the text gives the uuid, the uuid the view, and the view its stream. The
  // chain stops at the first failure, whose code stays in the status.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.tag(tag, 0)) || !status()->set_status(view.stream(source)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  SUM_Stream target;
  // An empty selector skips the lookup and leaves the target null, which get_activitylist takes as
  // a request for the default target.
  if (target_selector[0] != '\0' &&
      !status()->set_status(SUM_Stream::construct_from_selector(target_selector, SUM_Vob(), 0, target))) {
    return;
  }
  SUM_ActivityList activities;
  // False is not always a failure: with nothing to deliver the status is 0 and carries a message,
  // and the request ends without parts.
  if (!get_activitylist(source, target, activities)) return;
  for (const SUM_Activity& activity : activities) {
    WQW_ActivityFacts facts;
    if (int code = facts.read(activity)) {
      status()->set_status(code);
      status()->format(rpcs(), k_msg_no_description, tbs_strerror(code));
      return;
    }
    bool checkouts = false;
    if (!status()->set_status(activity.has_checkouts(&checkouts))) return;
    WQW_ResultPart part("oxaAct");
    part.add_header_oid("ReplicaUuid", facts.replica);
    part.add_header_ulong("Dbid", activity.dbid());
    part.add_header_string("ID", facts.name);
    part.add_header_string("Headline", facts.title);
    part.add_header("HasCheckouts", checkouts ? "true" : "false");
    write_part(part, false);
  }
}

bool WQW_GetActsWithUndeliveredWorkRpc::get_activitylist(const SUM_Stream& source, const SUM_Stream& target,
                                                         SUM_ActivityList& activities) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activitylist");
  activities.clear();
  SUM_String name;
  // Fetched up front because each message below names the source stream.
  source.any_name(name);
  SUM_Deliver deliver;
  int code = target.is_null() ? deliver.start(source) : deliver.start(source, target);
  if (code != 0) {
    status()->set_status(code);
    status()->format(rpcs(), k_msg_start_failed, name.string(), tbs_strerror(code));
    return false;
  }
  // The deliver is asked for its status and its activities only once this has succeeded.
  if ((code = deliver.prepare()) != 0) {
    status()->set_status(code);
    status()->format(rpcs(), k_msg_prepare_failed, name.string(), tbs_strerror(code));
    return false;
  }
  // Tested before the list is read, so that the client gets a message instead of an empty answer.
  // The code is 0, yet the method returns false to keep the caller from going on to the parts.
  if (deliver.op_status() == SUM_OP_STATUS_NO_WORK) {
    status()->set_status(0);
    status()->format(rpcs(), k_msg_nothing_to_deliver, name.string());
    return false;
  }
  if ((code = deliver.activities(activities)) != 0) {
    status()->set_status(code);
    status()->format(rpcs(), k_msg_activities_failed, name.string(), tbs_strerror(code));
    return false;
  }
  return true;
}
