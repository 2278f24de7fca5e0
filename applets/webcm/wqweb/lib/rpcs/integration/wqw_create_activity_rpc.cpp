/*
 * Settles the stream first, through a view or from a selector, and checks its project before
 * anything is created, so those refusals have nothing to undo. The activity is then made on the
 * stream and, if a view was resolved, set on that view. The reply is read back from the new
 * activity, not echoed from the arguments, so it shows the name and title the library holds.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_create_activity_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

enum { k_msg_activity_exists = 32, k_msg_zr_enabled = 67 };
// The status of a name already taken.
constexpr int k_status_exists = 100004;

}  // namespace

void WQW_CreateActivityRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_CreateActivityRpc", "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_uuid = args.optional_text("ViewUuid");
  const char* stream_selector = view_uuid == nullptr ? args.text("StreamSelector") : nullptr;
  const char* headline = args.text("Headline");
  const char* name = args.text("Name");
  const char* comment = args.text_lines("Comment");
  if (!args.ok()) return;

  SUM_View view;
  SUM_String tag;
  SUM_Stream stream;
  // A ViewUuid line that is present but empty takes the other branch with stream_selector null, so
  // the stream is resolved from an empty string. Only this branch fills view and tag; after the
  // other one, create_activity gets an empty tag and the null view skips set_activity.
  if (view_uuid != nullptr && view_uuid[0] != '\0') {
    SUM_Uuid uuid;
    if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
        !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
        !status()->set_status(view.tag(tag, 0)) || !status()->set_status(view.stream(stream))) {
      return;
    }
  } else if (!status()->set_status(SUM_Stream::construct_from_selector(
                 stream_selector != nullptr ? stream_selector : "", SUM_Vob(), 0, stream))) {
    return;
  }
  SUM_String selector;
  SUM_Project project;
  bool enabled = false;
  if (!status()->set_status(stream.selector(selector)) || !status()->set_status(stream.project(project)) ||
      !status()->set_status(SUM_Project::is_zr_enabled(project, &enabled, 1))) {
    return;
  }
  if (enabled) {
    imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_msg_zr_enabled);
    status()->set_status(TBS_ST_INVALID);
    return;
  }
  SUM_Activity activity;
  // The library's code is not used to recognise a taken name. Instead the name is looked up in the
  // stream's repository: if an activity is found there, the answer is the "exists" status,
  // whatever the code was; otherwise the code itself is passed on.
  if (int code = stream.create_activity(name, headline, tag.string(), comment, activity)) {
    SUM_Vob vob;
    SUM_Activity existing;
    if (SUM_Vob::construct_from_handle(stream.vob(), vob) == 0 &&
        SUM_Activity::construct_from_selector(name, vob, 1, existing) == 0) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_activity_exists, name);
      status()->set_status(k_status_exists);
    } else {
      status()->set_status(code);
    }
    return;
  }
  if (!view.is_null() && !status()->set_status(view.set_activity(activity, nullptr))) {
    // A refused request leaves nothing: the activity this request made, which nothing holds yet, goes.
    activity.destroy(nullptr, nullptr, 0);
    return;
  }
  WQW_ActivityFacts facts;
  if (!status()->set_status(facts.read(activity))) return;
  WQW_ResultPart part("RpcResult");
  part.add_header_string("Headline", facts.title);
  part.add_header_string("Name", facts.name);
  part.add_header_oid("ReplicaUuid", facts.replica);
  part.add_header_ulong("Dbid", activity.dbid());
  write_part(part, false);
}
