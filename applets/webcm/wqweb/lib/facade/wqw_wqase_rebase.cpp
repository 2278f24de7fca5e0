// WQW_WQase: rebasing a development stream, through one of its views, onto new foundation baselines, and
// the questions asked about a rebase.
#include <cstdlib>
#include <memory>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_integration_callbacks.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_pool_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"

using namespace wqw_integration;
using namespace wqw_wqase_internal;

namespace {

// Runs a rebase as a series of separate requests, none of which keeps a rebase object after it
// returns. Start and preview both go through rebase_prepare, which checks the stream and view,
// settles the target foundation and validates the change. Resume, complete and cancel go through
// continue_rebase, which finds the rebase again from the view's stream. Callbacks that share one
// IntegrationCallbackData on the caller's stack report progress while the library works, and the
// state part follows them in the response. Callbacks must be set and prepare_view must have
// succeeded before do_rebase, complete or cancel is called.
const char k_state_part[] = "REBASE_SERVER_STATE";
// Reported both when the named baselines form no foundation and when the validated configuration
// turns out not to be valid, so a client can't tell these two apart by the code alone.
enum { k_status_invalid_foundation = 100013 };
// Message numbers in the wqw_lib catalogue. The arguments that follow a number in a format call
// have to suit that message's text, so the two must change together.
enum {
  k_msg_in_progress_tag = 96,
  k_msg_invalid_config = 97,
  k_msg_not_needed = 98,
  k_msg_in_progress_start = 101,
  k_msg_none_in_progress = 103,
  k_msg_activities = 122,
  k_msg_prepare_view = 124,
  k_msg_start = 125,
  k_msg_resume = 126,
  k_msg_complete = 127,
  k_msg_cancel = 128,
  k_msg_in_progress = 131,
  k_msg_other_view = 133,
  k_msg_recommended = 135,
  k_msg_new_config = 136,
  k_msg_differences = 137,
  k_msg_validate = 165,
  k_msg_invalid_foundation = 234,
  k_msg_checkouts = 246,
};

// Leaves in_progress false when the query fails, so false means "no rebase" only while the status
// is ok; rebase_prepare checks the status first for that reason.
void stream_rebase_in_progress(const SUM_Stream& stream, WCM_Status& status, bool& in_progress) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_in_progress");
  in_progress = false;
  status.set_ok();
  int flag = 0;
  // set_status stores the code and answers whether it was a success, which is why failures are
  // caught with a negated call throughout.
  if (!status.set_status(SUM_Rebase::has_rebase_in_progress(stream, flag))) {
    status.format(wqw_lib(), k_msg_in_progress, any_name(stream).c_str(), status.strerror());
    return;
  }
  in_progress = flag == 1;
}

// There are three outcomes: a rebase that the caller owns; null with a failed status, a refusal;
// or null with an ok status, when the stream already has the wanted foundation. Callers must look
// at the status before the pointer.
SUM_Rebase* rebase_prepare(const char* view_root, WCM_Status& status, const SUM_NewConfigCBs& callbacks,
                           const SUM_BaselineList& baselines) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_prepare");
  status.set_ok();
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return nullptr;
  }
  const std::string name = any_name(stream);
  bool in_progress = false;
  stream_rebase_in_progress(stream, status, in_progress);
  if (!status.is_ok()) {
    return nullptr;
  }
  // The question was asked of the stream, so a rebase begun from another view of the same stream
  // refuses this start too, although the message names the view given here.
  if (in_progress) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_in_progress_start, view_root);
    return nullptr;
  }
  SUM_View view;
  if (!view_from_viewroot(view_root, view, status)) {
    return nullptr;
  }
  bool has_checkouts = false;
  if (!status.set_status(view.has_checkouts(&has_checkouts))) {
    return nullptr;
  }
  // The policy is read only when there are checkouts, so a view without them passes whatever the
  // policy says.
  if (has_checkouts) {
    // The policy as it holds for this stream: a stream may set its own in place of its project's.
    SUM_String policy;
    if (!status.set_status(stream.policy_in_context(SUM_POLICY_INTEGRATE_WITH_CHECKOUTS, policy))) {
      return nullptr;
    }
    // The comparison is exact: a policy with any value other than "ENABLED" refuses the rebase.
    if (std::string(policy.string()) != "ENABLED") {
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_checkouts, view_root, "rebase");
      return nullptr;
    }
  }
  SUM_Foundation foundation;
  // With no baselines named, the target is the recommended foundation of the stream this one
  // rebases from. A request with BaselineCount=0 takes this path, and so does each preview.
  if (baselines.is_empty()) {
    SUM_Stream from;
    if (!status.set_status(sum_rebase_stream(stream, from)) ||
        !status.set_status(sum_rec_foundation(from, foundation))) {
      status.format(wqw_lib(), k_msg_recommended, name.c_str(), status.strerror());
      return nullptr;
    }
  } else if (SUM_Foundation::construct_from_baselines(baselines, foundation) != 0) {
    // The library's own code is replaced by this one. Naming Sample_BL1 twice, for example, is
    // answered with 100013.
    status.set_status(k_status_invalid_foundation);
    status.format(wqw_lib(), k_msg_invalid_foundation);
    return nullptr;
  }
  if (!status.set_status(foundation.diagnose_conflicts())) {
    status.format(wqw_lib(), k_msg_validate, name.c_str(), status.strerror());
    return nullptr;
  }
  // The configuration callbacks are handed over here, before it is known whether anything differs.
  // A start that ends as "not needed" may therefore already have written REBASE_CHANGESET_SCAN
  // parts to the response.
  std::unique_ptr<SUM_NewConfig> config(SUM_NewConfig::validate_config_change(stream, foundation, callbacks));
  if (!config) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_new_config, name.c_str());
    return nullptr;
  }
  int valid = 1;
  if (!status.set_status(config->is_valid(valid))) {
    status.format(wqw_lib(), k_msg_invalid_config, name.c_str());
    return nullptr;
  }
  // The call can succeed and still answer 0, so the result is checked apart from the status and
  // turned into a failure here.
  if (valid == 0) {
    status.set_status(k_status_invalid_foundation);
    status.format(wqw_lib(), k_msg_invalid_config, name.c_str());
    return nullptr;
  }
  int different = 0;
  if (!status.set_status(config->is_different(different))) {
    status.format(wqw_lib(), k_msg_differences, name.c_str(), status.strerror());
    return nullptr;
  }
  // This is not a failure: the status is ok but carries a text, and the null return says there is
  // nothing to run. An error status would make rebase_start_rpc report a failure instead of
  // "no_work_todo".
  if (different == 0) {
    status.set_ok();
    status.format(wqw_lib(), k_msg_not_needed, name.c_str());
    return nullptr;
  }
  // Until here each early return frees the configuration through the unique_ptr. release() gives
  // it up, so config is null from now on and must not be used.
  SUM_Rebase* rebase = SUM_Rebase::start_new_rebase(config.release());
  if (rebase == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_start, name.c_str(), status.strerror());
  }
  return rebase;
}

// Looks the rebase up by stream, then checks that it belongs to this view. It does not reset the
// status, so the caller must pass one that is ok. The caller owns the result, which can be
// non-null together with a failed status.
SUM_Rebase* find_rebase_in_progress(const char* view_root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "find_rebase_in_progress");
  SUM_Stream stream;
  SUM_View view;
  if (!stream_from_viewroot(view_root, stream, status) || !view_from_viewroot(view_root, view, status)) {
    return nullptr;
  }
  SUM_Rebase* rebase = nullptr;
  // The code is kept in a variable because "not found" gets a message of its own, unlike other
  // failures.
  const int code = SUM_Rebase::rebase_in_progress(stream, rebase, 1);
  if (code == 0) {
    // Each view of the stream finds the same rebase, so the view has to be compared as well;
    // alice_second is turned away here with 1072. The rebase is still returned, and the caller's
    // unique_ptr frees it.
    const int verified = rebase->verify_view_is_rip_view(view);
    if (verified != 0) {
      status.set_status(verified);
      status.format(wqw_lib(), k_msg_other_view, any_name(view).c_str());
    }
    return rebase;
  }
  status.set_status(code);
  if (code == TBS_ST_NOT_FOUND) {
    status.format(wqw_lib(), k_msg_none_in_progress, any_name(view).c_str());
  } else {
    status.format(wqw_lib(), k_msg_in_progress, any_name(stream).c_str(), status.strerror());
  }
  return nullptr;
}

// The rebase keeps the address of data, not a copy, so data must stay alive and in place while
// do_rebase, complete or cancel runs.
void set_rebase_callbacks(IntegrationCallbackData& data, SUM_Rebase& rebase) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_rebase_callbacks");
  SUM_RebaseCB callbacks;
  callbacks.view_update = ViewUpdateCB(rebase_view_update_cb, &data);
  callbacks.view_reload = ViewReloadCB(rebase_view_reload_cb, &data);
  callbacks.action = SUM_ActionCB(action_cb, &data);
  callbacks.component = SUM_ComponentCB(rebase_comp_cb, &data);
  callbacks.sorted = SUM_SortedVersionListCB(sorted_list_cb, &data);
  // These two are not bound to data as the callbacks above are; the data field set below carries
  // the pointer for them.
  callbacks.verctl = verctl_cb;
  callbacks.merge = merge_cb;
  callbacks.data = &data;
  rebase.set_callbacks(callbacks);
  rebase.set_merge_options(0, 0, 12, 0);
}

// write_text_part takes callback data, so a temporary one is filled with the response alone; its
// integration and status pointers stay null.
void write_state(WQW_RpcResponse& response, const char* body) {
  IntegrationCallbackData data{nullptr, nullptr, &response, 0};
  write_text_part(&data, k_state_part, body);
}

// Must come after the operation, since the string describes the rebase as it stands now:
// "rebase;step=2;..." when a start stops for a merge, "rebase;completed" or "rebase;cancelled" at
// the end.
void write_state(WQW_RpcResponse& response, const SUM_Rebase& rebase) {
  SUM_String state;
  rebase.op_state_string(state);
  write_state(response, state.string());
}

// The "IntegrationActivity" part, when the view's current activity is the rebase's integration activity.
void write_integration_activity(WQW_RpcResponse& response, const SUM_Rebase& rebase, const SUM_View& view) {
  SUM_Activity activity;
  int is_integration = 0, of_this = 0;
  SUM_String name, title;
  SUM_Vob vob;
  tbs_oid_t replica{};
  // The chain stops at the first lookup that fails, and the part is then left out without touching
  // the status. Both flags must be set: an integration activity that belongs to some other
  // operation does not count.
  if (view.current_activity(activity) != 0 ||
      rebase.is_integration_activity(activity, is_integration, of_this) != 0 || is_integration == 0 ||
      of_this == 0 || activity.name(name) != 0 || activity.title(title) != 0 ||
      SUM_Vob::construct_from_handle(activity.vob(), vob) != 0 || vob.replica_oid(replica) != 0) {
    return;
  }
  // The body is empty; everything the client needs is in the headers.
  WQW_MultipartData part("IntegrationActivity", wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  part.add_header_oid("ReplicaUuid", replica);
  part.add_header_uint("Dbid", static_cast<unsigned int>(activity.dbid()));
  part.add_header("ID", name.string());
  part.add_header("Headline", title.string());
  response.write_part(part, false);
}

}  // namespace

// Reads the view and the baselines, prepares the rebase and runs it as far as it will go without
// the user. BaselineCount=0 asks for the recommended foundation; otherwise that many Baseline
// lines are read.
void WQW_WQase::rebase_start_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                 WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_start_rpc");
  status.set_ok();
  // Built ahead of the first return: refusals too are answered with a Status part, though no
  // statement in this method writes one.
  WQW_RpcResponse response(&pool, &status, out, this);
  if (refuse_missing_args(rpcargs, status)) {
    return;
  }
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  if (!wqw_read_view_root(args, root, status) || !may_change_view(root.string(), status)) {
    return;
  }
  char* value = nullptr;
  args.get_arg("BaselineCount", &value, status);
  if (!status.is_ok()) {
    return;
  }
  // A negative count reads none; the list grows with the lines read.
  const int count = std::atoi(value != nullptr ? value : "");
  SUM_BaselineList baselines;
  for (int i = 0; i < count; ++i) {
    // Repeated reads of the same name step through the Baseline lines. A count larger than the
    // lines ends at the first failed read: 2000000000 with no line at all stops in the first pass
    // with 1001.
    args.get_arg("Baseline", &value, status);
    SUM_Baseline baseline;
    // The status is tested first so that a value that could not be read never reaches the selector
    // lookup.
    if (!status.is_ok() ||
        !status.set_status(SUM_Baseline::construct_from_selector(value, SUM_Vob(), 0, baseline))) {
      return;
    }
    baselines.append(baseline);
  }
  // Declared ahead of the rebase, so it is destroyed after it. There is no integration yet, so the
  // configuration callbacks that run inside rebase_prepare have to do without one.
  IntegrationCallbackData data{nullptr, &status, &response, 0};
  SUM_NewConfigCBs callbacks;
  callbacks.config_change = ConfigChangeCB(rebase_start_cfg_change_cb, rebase_start_check_csets_cb, &data);
  std::unique_ptr<SUM_Rebase> rebase(rebase_prepare(root.string(), status, callbacks, baselines));
  if (!status.is_ok()) {
    // Finding the stream's name needs a status of its own, or it would overwrite the failure being
    // reported. The text ends up with the cause first and the "Unable to start" line after it,
    // while the code stays that of the cause.
    WCM_Status own;
    SUM_Stream stream;
    stream_from_viewroot(root.string(), stream, own);
    status.format(wqw_lib(), k_msg_start, any_name(stream).c_str(), status.strerror());
    return;
  }
  // An ok status without a rebase means the foundation would not change.
  if (!rebase) {
    write_state(response, "no_work_todo");
    return;
  }
  // The callbacks set below run during do_rebase and can then reach the rebase through data.
  data.integration = rebase.get();
  rebase->set_version_control(0);
  SUM_View view;
  if (!view_from_viewroot(root.string(), view, status)) {
    return;
  }
  if (!status.set_status(rebase->prepare_view(view))) {
    status.format(wqw_lib(), k_msg_prepare_view, any_name(view).c_str(), status.strerror());
    return;
  }
  set_rebase_callbacks(data, *rebase);
  // There is no return on failure, so the client gets the state in either case. Stopping for a
  // merge the user must resolve is not a failure: it answers status 0 with a NEEDS_MERGE part.
  if (!status.set_status(rebase->do_rebase())) {
    status.format(wqw_lib(), k_msg_start, any_name(rebase->op_stream()).c_str(), status.strerror());
  }
  write_state(response, *rebase);
  write_integration_activity(response, *rebase, view);
}

namespace {

// Selects what continue_rebase does once the lookup and the view preparation, which are the same
// for all three, have succeeded.
enum ContinueKind { CONTINUE_RESUME, CONTINUE_CANCEL, CONTINUE_COMPLETE };

// Resume, cancel or complete the rebase in progress of the view named by "ViewUuid": the view it started
// from only; ends with the state part (and, for a resume, the integration activity).
void continue_rebase(WQW_WQase* facade, const char* method, ContinueKind kind, const char* rpcargs,
                     std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, method);
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, facade);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  if (refuse_missing_args(rpcargs, status) || !wqw_read_view_root(args, root, status) ||
      !WQW_WQase::may_change_view(root.string(), status)) {
    return;
  }
  std::unique_ptr<SUM_Rebase> rebase(find_rebase_in_progress(root.string(), status));
  // Both tests are needed: a rebase that belongs to another view comes back non-null with a failed
  // status.
  if (!status.is_ok() || !rebase) {
    return;
  }
  rebase->set_version_control(0);
  IntegrationCallbackData data{rebase.get(), &status, &response, 0};
  set_rebase_callbacks(data, *rebase);
  SUM_View view;
  if (!view_from_viewroot(root.string(), view, status)) {
    return;
  }
  if (!status.set_status(rebase->prepare_view(view))) {
    status.format(wqw_lib(), k_msg_prepare_view, any_name(view).c_str(), status.strerror());
    return;
  }
  if (kind == CONTINUE_RESUME) {
    if (!status.set_status(rebase->do_rebase())) {
      status.format(wqw_lib(), k_msg_resume, any_name(rebase->op_stream()).c_str(), status.strerror());
    }
    write_state(response, *rebase);
    write_integration_activity(response, *rebase, view);
    return;
  }
  // Read before the rebase is ended, so the failure message doesn't depend on asking it for its
  // view afterwards.
  const std::string view_name = any_name(rebase->op_target_view());
  // Anything that is neither resume nor complete cancels, so a new ContinueKind needs a branch of
  // its own above this line.
  if (!status.set_status(kind == CONTINUE_COMPLETE ? rebase->complete() : rebase->cancel())) {
    status.format(wqw_lib(), kind == CONTINUE_COMPLETE ? k_msg_complete : k_msg_cancel, view_name.c_str(),
                  status.strerror());
  }
  // Written after a failure as well, so the client sees where the rebase stands. No integration
  // activity part follows, unlike after a resume.
  write_state(response, *rebase);
}

}  // namespace

void WQW_WQase::rebase_resume_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                  WCM_Status& status) {
  continue_rebase(this, "rebase_resume_rpc", CONTINUE_RESUME, rpcargs, out, pool, status);
}

void WQW_WQase::rebase_complete_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                    WCM_Status& status) {
  continue_rebase(this, "rebase_complete_rpc", CONTINUE_COMPLETE, rpcargs, out, pool, status);
}

void WQW_WQase::rebase_cancel_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                  WCM_Status& status) {
  continue_rebase(this, "rebase_cancel_rpc", CONTINUE_CANCEL, rpcargs, out, pool, status);
}

// The answer holds for the whole stream: it is true for a second view that did not start the
// rebase. False may also mean that the query failed, which only the status tells.
bool WQW_WQase::rebase_in_progress(const char* view_root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_in_progress");
  status.set_ok();
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return false;
  }
  bool in_progress = false;
  stream_rebase_in_progress(stream, status, in_progress);
  return in_progress;
}

// Also tells which view the rebase runs in. view_tag is allocated from the pool and lives as long
// as it does; it stays null when there is no rebase or the query fails.
bool WQW_WQase::rebase_in_progress(const char* view_root, WCM_MemPool& pool, char*& view_tag,
                                   WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_in_progress");
  status.set_ok();
  view_tag = nullptr;
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return false;
  }
  int flag = 0, config_spec_id = 0;
  SUM_String state;
  SUM_View view;
  void* new_config = nullptr;
  if (!status.set_status(
          SUM_Rebase::has_rebase_in_progress(stream, flag, state, view, new_config, config_spec_id))) {
    status.format(wqw_lib(), k_msg_in_progress_tag, any_name(stream).c_str(), status.strerror());
    return false;
  }
  if (flag != 0) {
    // The library hands the configuration over as a void pointer, and it is unused here. It must
    // be cast back to its own type before the delete so that the right destructor runs.
    delete static_cast<SUM_NewConfig*>(new_config);
    SUM_String tag;
    if (view.tag(tag, 0) == 0) {
      view_tag = pool.strdup(tag.string());
    } else {
      // The view may have been removed while the rebase lives on in the stream. The method still
      // returns true but with a warning status, so a caller must not read a status that is not ok
      // as "no rebase".
      view_tag = pool.strdup("<UNKNOWN>");
      status.set_status(TBS_ST_WARNING);
    }
  }
  return flag == 1;
}

// Goes through the same checks as a start but never calls prepare_view or do_rebase. The rebase
// object is dropped on return, and the stream shows no rebase in progress afterwards.
void WQW_WQase::rebase_preview(const char* view_root, WCM_MemPool& pool, char**& names, char**& titles,
                               int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_preview");
  status.set_ok();
  names = nullptr;
  titles = nullptr;
  count = 0;
  // There is no response to write parts to, so the preview callbacks are left with the status: the
  // baseline changes come back as its text.
  IntegrationCallbackData data{nullptr, &status, nullptr, 0};
  SUM_NewConfigCBs callbacks;
  callbacks.config_change =
      ConfigChangeCB(rebase_preview_cfg_change_cb, rebase_preview_check_csets_cb, &data);
  std::unique_ptr<SUM_Rebase> rebase(rebase_prepare(view_root, status, callbacks, SUM_BaselineList()));
  // When no rebase is needed the status stays ok with its text, the count is 0 and both arrays are
  // null.
  if (!status.is_ok() || !rebase) {
    return;
  }
  SUM_ActivityList list;
  if (!status.set_status(rebase->activities(list))) {
    status.format(wqw_lib(), k_msg_activities, any_name(rebase->op_stream()).c_str(), status.strerror());
    return;
  }
  // The foundation would change but brings no activities. The not-found status sets this apart
  // from "not needed", which also leaves the count at 0.
  if (list.is_empty()) {
    status.set_status(TBS_ST_NOT_FOUND);
    return;
  }
  get_activity_names_titles(pool, list, names, titles, count, status);
}
