/*
 * Gathers what a client must know before it delivers from a view's stream: the target stream,
 * whether a deliver is already under way, two policies, and the project with its repository. A
 * target named by the client is first checked for use and described in a part of its own;
 * otherwise the stream's own deliver target is taken. The parts go out in a fixed order, so a
 * later failure can follow parts already written. The methods report through the shared status,
 * which may hold 100014 while the answer still goes on.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_prepare_deliver_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_PrepareDeliverRpc";
// The status of a deliver in progress the client may not continue from here.
constexpr int k_status_deliver_elsewhere = 100014;
enum {
  k_msg_not_mine = 81,
  k_msg_same_stream = 168,
  k_msg_read_only = 169,
  k_msg_no_stream = 170,
  k_msg_target_locked = 171,
  k_msg_inter_project_disabled = 172,
  k_msg_no_pvob = 173,
  k_msg_no_policy = 174,
  k_msg_no_project = 175,
  k_msg_no_target = 176,
  k_msg_tag_unknown = 177,
};

const void* rpcs() { return _wqw_rpcs_lib_msg_table_adr(); }

// Only the exact text "ENABLED" gives "true"; an empty value or any other spelling gives "false".
const char* policy_text(const SUM_String& value) {
  return std::strcmp(value.string(), "ENABLED") == 0 ? "true" : "false";
}

}  // namespace

// Stores a code only when it is a failure. After check_dip the status may be 100014, and passing a
// 0 to set_status would wipe that out, so the calls that follow it go through here.
bool WQW_PrepareDeliverRpc::failed(int code) {
  if (code == 0) return false;
  status()->set_status(code);
  return true;
}

void WQW_PrepareDeliverRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_uuid = args.text("ViewUuid");
  char* target_text = args.text("TargetStream");
  if (!args.ok()) return;
  // The text is changed in place, which is why it is not const, and the later look-up and the
  // echoed selector both see the backslashes.
  WQW_WQase::convert_pname_to_local(target_text);

  SUM_Uuid uuid;
  SUM_View view;
  SUM_String tag;
  SUM_Stream source;
  SUM_String root;
  SUM_Project project;
  SUM_String source_selector;
  int is_integration = 0;
  // Each step feeds a later one: the uuid gives the view, the view its stream, and the stream its
  // project. The chain stops at the first failure and leaves that code in the status.
  if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.tag(tag, 0)) || !status()->set_status(view.stream(source)) ||
      !status()->set_status(view.view_root(root)) || !status()->set_status(source.project(project)) ||
      !status()->set_status(source.selector(source_selector)) ||
      !status()->set_status(source.is_integration_stream(&is_integration))) {
    return;
  }

  SUM_Stream target;
  SUM_String target_selector;
  // TargetStream must be sent but may be empty, and empty means the stream's own deliver target.
  if (target_text[0] != '\0') {
    if (!status()->set_status(SUM_Stream::construct_from_selector(target_text, SUM_Vob(), 1, target))) {
      status()->format(rpcs(), k_msg_no_target, target_text);
      return;
    }
    // The cast has the two streams compared as repository objects, so the same stream is caught
    // even if the client spelled its selector differently.
    if (static_cast<const SUM_VobObject&>(target) == source) {
      status()->set_status(WCM_STATUS_ERROR);
      status()->format(rpcs(), k_msg_same_stream);
      return;
    }
    if (!PrepareDelivertoAlternateTarget(target, project)) return;
    // The client's own text is sent back as StreamSelector in PreDeliverInfo, while
    // TargetStreamInfo carries the selector read from the stream.
    target_selector = SUM_String(target_text);
  } else if (!status()->set_status(source.deliver_stream(target)) ||
             !status()->set_status(target.selector(target_selector))) {
    return;
  }

  // A failure here leaves its message; the in-progress check starts the status afresh.
  const bool posted = facade()->deliver_must_post(root.string(), *status(), target_selector.string());
  bool dip_posted = false;
  char* dip_tag = nullptr;
  const bool in_progress = check_dip(view, dip_posted, dip_tag);
  // 100014 does not end the request: the client still gets the parts, with that status beside
  // them.
  if (!status()->is_ok() && status()->status() != k_status_deliver_elsewhere) return;

  WQW_ResultPart part("PreDeliverInfo");
  // Both conditions count. A deliver that may not be continued from here has in_progress true but
  // status 100014, so the headers say "0" and only the status tells of it.
  if (in_progress && status()->is_ok()) {
    part.add_header("DeliverInProgress", "1");
    SUM_Uuid dip_uuid;
    // For a posted deliver no view is looked up, and the Uuid header carries the
    // default-constructed value.
    if (dip_posted) {
      part.add_header("PostedDeliverInProgress", "1");
    } else {
      part.add_header("PostedDeliverInProgress", "0");
      SUM_View dip_view;
      if (failed(SUM_View::construct_from_tag(dip_tag, dip_view)) || failed(dip_view.uuid(dip_uuid))) return;
    }
    part.add_header("DipView", dip_tag);
    part.add_header_uuid("Uuid", dip_uuid);
  } else {
    part.add_header("DeliverInProgress", "0");
    part.add_header("PostedDeliverInProgress", "0");
  }
  SUM_Vob target_vob;
  tbs_oid_t replica;
  SUM_String target_name;
  SUM_String nco_devstr;
  SUM_String nco_selact;
  if (failed(SUM_Vob::construct_from_handle(target.vob(), target_vob)) ||
      failed(target_vob.replica_oid(replica)) || failed(target.any_name(target_name))) {
    return;
  }
  // This header speaks of the source stream, while the Stream headers after it describe the
  // target.
  part.add_header_bool("isStreamAnIntStream", is_integration != 0);
  part.add_header_oid("ReplicaUuid", replica);
  part.add_header_ulong("StreamDbid", target.dbid());
  part.add_header_string("StreamName", target_name);
  part.add_header_string("StreamSelector", target_selector);
  part.add_header_int("Posted", posted ? 1 : 0);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Getting NCO_DEVSTR");
  // Both policies are read from the source stream before the part is written, so a failure here
  // leaves PreDeliverInfo out altogether.
  if (failed(source.policy_in_context(SUM_POLICY_DELIVER_NCO_DEVSTR, nco_devstr))) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Getting NCO_SELACT");
  if (failed(source.policy_in_context(SUM_POLICY_DELIVER_NCO_SELACT, nco_selact))) return;
  part.add_header("PolicyDeliverNcoDevstr", policy_text(nco_devstr));
  part.add_header("PolicyDeliverNcoSelact", policy_text(nco_selact));
  write_part(part, false);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Done with first send");
  // Both calls describe the source's project, and the second runs even if the first has failed.
  // Its successes do not hide that failure, since failed() never stores a 0.
  sendProjectInfo(project);
  sendPVobInfo(project);
}

// Returns whether a deliver is in progress, but the caller must read the status as well: false
// with a bad status means the check failed, and true with 100014 means the deliver cannot be
// continued from here.
bool WQW_PrepareDeliverRpc::check_dip(const SUM_View& view, bool& posted, char*& dip_view_tag) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "check_dip");
  status()->set_status(0);
  posted = false;
  // The tag starts as an empty string from the pool, so the caller has nothing to free.
  dip_view_tag = pool()->strdup("");
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return false;
  int posted_flag = 0;
  const bool in_progress =
      facade()->deliver_in_progress(root.string(), *pool(), dip_view_tag, posted_flag, *status());
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("DIP = %d, view tag = %s, status = %d", in_progress ? 1 : 0,
                     dip_view_tag != nullptr ? dip_view_tag : "", status()->status());
  }
  // An error together with a deliver in progress is turned into 100014 with message 177 as its
  // text. An error without one is left as it is, and the caller stops on it.
  if (!status()->is_ok()) {
    if (!in_progress) return false;
    status()->clear();
    status()->set_status(k_status_deliver_elsewhere);
    status()->format(rpcs(), k_msg_tag_unknown);
    return true;
  }
  if (!in_progress) return false;
  posted = posted_flag != 0;
  // A posted deliver returns before any view is looked up by the tag, so the ownership test below
  // does not apply to it.
  if (posted) return true;
  // The deliver can be continued here only in its own target view, and only when that is a web view of the
  // user's: the test is of that view, which message 81 names.
  SUM_View target_view;
  bool web = false;
  bool mine = false;
  if (!status()->set_status(SUM_View::construct_from_tag(dip_view_tag, target_view)) ||
      !status()->set_status(target_view.is_web_view_by_rgy(&web)) ||
      !status()->set_status(target_view.owned_by_me(&mine))) {
    return false;
  }
  if (!web || !mine) {
    status()->set_status(k_status_deliver_elsewhere);
    status()->format(rpcs(), k_msg_not_mine, dip_view_tag);
  }
  return true;
}

// Refuses a read-only target first, then a locked or obsolete one, then one in another project
// whose policy forbids it. TargetStreamInfo is written only when all of these have passed, and
// false always means that the caller must stop.
bool WQW_PrepareDeliverRpc::PrepareDelivertoAlternateTarget(const SUM_Stream& target,
                                                            const SUM_Project& source_project) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "PrepareDelivertoAlternateTarget");
  SUM_Project target_project;
  bool read_only = false;
  SUM_String name;
  if (!status()->set_status(target.project(target_project)) ||
      !status()->set_status(target.is_read_only(&read_only)) || !status()->set_status(target.name(name))) {
    return false;
  }
  if (read_only) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_read_only, name.string());
    return false;
  }
  // The sense is the reverse of the neighbouring checks: true means refused.
  if (donotallow_Test(target)) return false;
  bool same = false;
  if (!GetProjectDeliverType(source_project, target_project, same)) return false;
  // A target in the same project skips the policy, which is read only for a deliver between
  // projects.
  if (!same && !enforceInterProjectDeliverPolicy(target)) return false;
  SUM_Vob vob;
  tbs_oid_t replica;
  SUM_String selector;
  if (!status()->set_status(SUM_Vob::construct_from_handle(target.vob(), vob)) ||
      !status()->set_status(vob.replica_oid(replica)) || !status()->set_status(target.selector(selector))) {
    return false;
  }
  WQW_ResultPart part("TargetStreamInfo");
  part.add_header_oid("ReplicaUuid", replica);
  part.add_header_ulong("StreamDbid", target.dbid());
  part.add_header_string("StreamName", name);
  part.add_header_string("StreamSelector", selector);
  write_part(part, false);
  return true;
}

bool WQW_PrepareDeliverRpc::donotallow_Test(const SUM_Stream& target) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "donotallow_Test");
  if (target.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    return true;
  }
  bool locked = false;
  bool obsolete = false;
  // A state that cannot be read counts as a refusal, and the library's code is replaced by the
  // general error with message 170.
  if (target.is_locked(&locked) != 0 || target.is_obsolete(&obsolete) != 0) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_stream);
    return true;
  }
  if (locked || obsolete) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_target_locked);
    return true;
  }
  return false;
}

// The return value tells only whether the comparison could be made; the answer is in same, which
// is left untouched on false.
bool WQW_PrepareDeliverRpc::GetProjectDeliverType(const SUM_Project& source, const SUM_Project& target,
                                                  bool& same) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "GetProjectDeliverType");
  if (source.is_null() || target.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_project);
    return false;
  }
  same = static_cast<const SUM_VobObject&>(source) == target;
  return true;
}

bool WQW_PrepareDeliverRpc::enforceInterProjectDeliverPolicy(const SUM_Stream& target) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "enforceInterProjectDeliverPolicy");
  if (target.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    return false;
  }
  SUM_String name;
  // The name is read before the policy because both policy messages quote it.
  if (!status()->set_status(target.name(name))) return false;
  if (name.length() == 0) {
    status()->set_status(WCM_STATUS_ERROR);
    return false;
  }
  SUM_String policy;
  if (!status()->set_status(target.policy_in_context(SUM_POLICY_INTERPROJECT_DELIVER, policy))) return false;
  // An empty policy is an error of its own and not a permission. Past this point only the exact
  // text "DISABLED" refuses, so "ENABLED" or any other value lets the deliver go on.
  if (policy.length() == 0) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_policy, name.string());
    return false;
  }
  if (std::strcmp(policy.string(), "DISABLED") == 0) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_inter_project_disabled, name.string());
    return false;
  }
  return true;
}

void WQW_PrepareDeliverRpc::sendProjectInfo(const SUM_Project& project) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendProjectInfo");
  if (project.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_project);
    return;
  }
  int64_t created = 0;
  SUM_String description;
  SUM_String name;
  bool obsolete = false;
  bool single_stream = false;
  // All the values are read before the part is begun, so a failure sends no half-filled
  // ProjectInfo.
  if (failed(project.creation_time(&created)) || failed(project.description(description)) ||
      failed(project.name(name)) || failed(project.is_obsolete(&obsolete)) ||
      failed(SUM_Project::is_single_stream_project(project, &single_stream))) {
    return;
  }
  WQW_ResultPart part("ProjectInfo");
  part.add_header_string("Project", name);
  part.add_header_bool("IsObsolete", obsolete);
  part.add_header_bool("isProjectSingleStream", single_stream);
  part.add_header_long("CreatedOn", static_cast<long>(created));
  part.add_header_long("ProjectDbid", static_cast<long>(project.dbid()));
  part.add_header_string("Description", description);
  write_part(part, false);
}

void WQW_PrepareDeliverRpc::sendPVobInfo(const SUM_Project& project) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendPVobInfo");
  if (project.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_project);
    return;
  }
  SUM_Vob vob;
  // The null handle is tested first so that it never reaches the constructor. All three cases give
  // the general error with message 173, whereas failures in reading the tag or replica below keep
  // the library's code.
  if (project.vob() == nullptr || SUM_Vob::construct_from_handle(project.vob(), vob) != 0 || vob.is_null()) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_no_pvob);
    return;
  }
  SUM_String tag;
  tbs_oid_t replica;
  if (failed(vob.tag(tag)) || failed(vob.replica_oid(replica))) return;
  WQW_ResultPart part("PVobInfo");
  part.add_header_string("Pvob", tag);
  part.add_header_oid("ReplicaUuid", replica);
  write_part(part, false);
}
