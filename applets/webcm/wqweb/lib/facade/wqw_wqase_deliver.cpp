// WQW_WQase: delivering a development stream's activities or baselines to a target stream, and the
// questions asked before a deliver.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_integration_callbacks.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/vob_oxa.h"

using namespace wqw_integration;
using namespace wqw_wqase_internal;

namespace {

// Name of the response part that carries the deliver's state text. It is written after do_deliver,
// cancel or complete has run, whether that step succeeded or not, and also when prepare finds no
// work; the earlier error returns leave it out.
const char k_state_part[] = "DELIVER_SERVER_STATE";
const char k_no_work[] = "no_work_todo";
// Numbers from outside this code, so they must not be renumbered. The first is the status given to
// the client when a selection has dependents, the second is the kind passed to
// vob_resolve_general, and the last two are compared with op_status() after the checkout check.
enum {
  k_status_dependent_activities = 100012,
  k_name_kind_activity = 18,
  k_int_status_devstream_checkouts = 44,
  k_int_status_acts_checkouts = 79,
};
// Message numbers in the wqw_lib() catalogue. The arguments of each status.format call have to fit
// the text behind its number, so changing a number means checking the arguments at every use.
enum {
  k_msg_view_tag = 20,
  k_msg_start = 108,
  k_msg_prepare = 109,
  k_msg_no_activities = 110,
  k_msg_activities = 111,
  k_msg_restart = 112,
  k_msg_cancel = 113,
  k_msg_prepare_view = 115,
  k_msg_deliver = 116,
  k_msg_prepare_acts = 117,
  k_msg_dependents = 118,
  k_msg_resolve_activity = 119,
  k_msg_activity_stream = 120,
  k_msg_activity_not_in_stream = 121,
  k_msg_must_post = 129,
  k_msg_in_progress = 138,
  k_msg_resume = 139,
  k_msg_complete = 144,
  k_msg_stream_selector = 162,
  k_msg_source_view = 235,
  k_msg_activity_count = 236,
  k_msg_invalid_activity = 237,
  k_msg_target_stream = 238,
  k_msg_target_view = 239,
  k_msg_reset = 242,
};

// The target comes in one of two ways: with no_target_view at 0 it is the stream of `view`, with 1
// it is `target`, and the other member keeps its default. A non-empty `baselines` makes the whole
// deliver a baseline deliver, in which `activities` is ignored.
struct DeliverStartArgs {
  SUM_Stream source, target;
  SUM_View view;
  std::vector<std::string> activities, baselines;
  int no_target_view = 0;
};

struct DeliverArgs {
  SUM_View view;
  SUM_Stream source;
  bool reset = false;
};

// "ViewUuid" into a view; a bad uuid or one that names no view ends the parse with the library's code.
bool view_from_uuid_text(const char* text, SUM_View& view, WCM_Status& status) {
  // The && stops at the first failure, so the view is looked up only from a uuid that parsed, and
  // status keeps the code of the call that failed.
  SUM_Uuid uuid;
  return status.set_status(SUM_Uuid::construct_from_string(text, uuid)) &&
         status.set_status(SUM_View::construct_from_uuid(uuid, view));
}

// On failure the library's error text is passed into message 162 next to the selector, so the
// client sees both which stream was asked for and why it could not be had.
bool stream_from_selector(const char* selector, SUM_Stream& stream, WCM_Status& status) {
  if (!status.set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) {
    status.format(wqw_lib(), k_msg_stream_selector, selector, status.strerror());
    return false;
  }
  return true;
}

// A count of lines to read; a negative count reads none. The lines themselves bound the list: it grows
// with each line read and is never sized from the count.
int line_count(const char* text) {
  // atoi yields 0 for text that does not begin with a number, so "3" gives 3, "abc" and an empty
  // or null text give 0, and "-2" is raised to 0.
  const int count = std::atoi(text_or_empty(text));
  return count < 0 ? 0 : count;
}

// `count` lines named `key`, each appended; wqw_lib 237 for a missing one.
bool read_list(WQW_ReqArgsParser& args, const char* key, int count, std::vector<std::string>& out,
               WCM_Status& status) {
  out.clear();
  for (int i = 0; i < count; ++i) {
    // Reset for each line, so that a failed read reports an empty name and not the one read before
    // it.
    char* value = nullptr;
    args.get_arg(key, &value, status);
    if (!status.is_ok()) {
      status.format(wqw_lib(), k_msg_invalid_activity, text_or_empty(value));
      return false;
    }
    out.push_back(text_or_empty(value));
  }
  return true;
}

// Reads the keys in the order the request carries them: ViewUuid, DevStream or DevViewUuid,
// ActivityCount and its Activity lines, BaselineCount and its Baseline lines, then IntStream. The
// order of the reads is part of the protocol and must not be shuffled.
bool crack_deliver_start_rpc_args(const char* rpcargs, DeliverStartArgs& a, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "crack_deliver_start_rpc_args");
  WQW_ReqArgsParser args(rpcargs);
  char* value = nullptr;
  bool found = false;
  args.get_optional_arg("ViewUuid", &value, found, status);
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_target_view, text_or_empty(value));
    return false;
  }
  a.no_target_view = found ? 0 : 1;
  // The deliver acts in its target view: only one who may change it starts one there.
  if (found && (!view_from_uuid_text(value, a.view, status) || !status.set_status(a.view.check_change()))) {
    return false;
  }
  args.get_optional_arg("DevStream", &value, found, status);
  if (!status.is_ok()) {
    return false;
  }
  // DevStream names the source directly and wins when present. Otherwise the source is the stream
  // of the view given by DevViewUuid, and one of the two keys is required.
  if (found) {
    if (!stream_from_selector(value, a.source, status)) {
      return false;
    }
  } else {
    args.get_optional_arg("DevViewUuid", &value, found, status);
    if (!status.is_ok() || !found) {
      // A key that is merely absent leaves the status ok, so the error has to be set by hand;
      // without it the caller would see a failed parse with a good status.
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_source_view, found ? text_or_empty(value) : "");
      return false;
    }
    const std::string uuid = text_or_empty(value);
    SUM_View source_view;
    if (!view_from_uuid_text(uuid.c_str(), source_view, status)) {
      status.format(wqw_lib(), k_msg_source_view, uuid.c_str());
      return false;
    }
    if (!status.set_status(source_view.stream(a.source))) {
      status.format(wqw_lib(), k_msg_stream_selector, uuid.c_str(), status.strerror());
      return false;
    }
  }
  args.get_arg("ActivityCount", &value, status);
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_activity_count);
    return false;
  }
  if (!read_list(args, "Activity", line_count(value), a.activities, status)) {
    return false;
  }
  // A request may end after its activities. Looking for an optional key past the end would fail
  // the parse, so BaselineCount is tried only when something is left to read.
  if (args.more_args()) {
    args.get_optional_arg("BaselineCount", &value, found, status);
    if (!status.is_ok()) {
      status.format(wqw_lib(), k_msg_activity_count);
      return false;
    }
    if (found && !read_list(args, "Baseline", line_count(value), a.baselines, status)) {
      return false;
    }
  }
  // Without a target view nothing has named the target yet, so IntStream becomes mandatory.
  // `value` is cleared first because it may still point at a count, which would otherwise turn up
  // in the error message.
  if (a.no_target_view != 0) {
    value = nullptr;
    args.get_arg("IntStream", &value, status);
    if (!status.is_ok()) {
      status.format(wqw_lib(), k_msg_target_stream, text_or_empty(value));
      return false;
    }
    if (!stream_from_selector(value, a.target, status)) {
      return false;
    }
  }
  return true;
}

// Kept as the clients expect it: they send "DeliverReset" in every continued deliver, and a text that ends
// before it fails in the parse (the optional key is read past the end).
bool crack_deliver_rpc_args(const char* rpcargs, DeliverArgs& a, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "crack_deliver_rpc_args");
  WQW_ReqArgsParser args(rpcargs);
  char* value = nullptr;
  bool found = false;
  // Unlike in a start, the target view is required here, and the user must be allowed to change it
  // before anything else is read.
  args.get_arg("ViewUuid", &value, status);
  if (!status.is_ok() || !view_from_uuid_text(value, a.view, status) ||
      !status.set_status(a.view.check_change())) {
    return false;
  }
  args.get_optional_arg("DevStream", &value, found, status);
  if (!status.is_ok()) {
    return false;
  }
  if (found) {
    if (!stream_from_selector(value, a.source, status)) {
      return false;
    }
  } else {
    args.get_optional_arg("DevViewUuid", &value, found, status);
    if (!status.is_ok()) {
      return false;
    }
    if (!found) {
      return true;
    }
    const std::string uuid = text_or_empty(value);
    SUM_View source_view;
    if (!view_from_uuid_text(uuid.c_str(), source_view, status)) {
      return false;
    }
    if (!status.set_status(source_view.stream(a.source))) {
      status.format(wqw_lib(), k_msg_stream_selector, uuid.c_str(), status.strerror());
      return false;
    }
  }
  args.get_optional_arg("DeliverReset", &value, found, status);
  if (!status.is_ok()) {
    return false;
  }
  // Only the exact text "1" asks for a reset; "0", "true" or an empty value leaves it off.
  a.reset = found && std::strcmp(text_or_empty(value), "1") == 0;
  return true;
}

// Turns activity names into activities, looking each up in the source stream's vob and checking
// that it belongs to that stream. The first bad name ends the loop with `selected` partly filled,
// so callers must test status before using the list. No names gives an empty list and an ok
// status.
void get_selected_activities(const SUM_Stream& source, SUM_ActivityList& selected,
                             const std::vector<std::string>& names, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_selected_activities");
  status.set_ok();
  selected.clear();
  const std::string stream_name = any_name(source);
  for (const std::string& name : names) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    char path[1024] = "";
    if (!status.set_status(vob_resolve_general(name.c_str(), k_name_kind_activity, source.vob(), 1, &vob,
                                               &dbid, 0, nullptr, nullptr, sizeof path, path))) {
      status.format(wqw_lib(), k_msg_resolve_activity, name.c_str(), stream_name.c_str(), status.strerror());
      return;
    }
    SUM_Activity activity(vob, dbid);
    SUM_Stream stream;
    if (!status.set_status(activity.stream(stream))) {
      status.format(wqw_lib(), k_msg_activity_stream, name.c_str(), status.strerror());
      return;
    }
    // Both library calls succeeded to get here, so the status is still ok and must be made an
    // error before the message is added; the caller tests nothing else.
    if (!(stream == source)) {
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_activity_not_in_stream, name.c_str(), stream_name.c_str(),
                    tbs_strerror(0));
      return;
    }
    selected.append(activity);
  }
}

// Must run before do_deliver, cancel or complete. The callbacks receive the address of `data`, so
// that object has to outlive the step; both callers keep it as a local in the function that runs
// the step.
void set_deliver_callbacks(IntegrationCallbackData& data, SUM_Deliver& deliver) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_deliver_callbacks");
  SUM_DeliverCB callbacks;
  callbacks.progress = SUM_ProgressCB(deliver_progress_cb, &data);
  callbacks.sorted = SUM_SortedVersionListCB(sorted_list_cb, &data);
  callbacks.action = SUM_ActionCB(action_cb, &data);
  callbacks.verctl = verctl_cb;
  callbacks.merge = merge_cb;
  callbacks.data = &data;
  deliver.set_callbacks(callbacks);
  deliver.set_merge_options(0, 0, 12, 0);
}

// write_text_part wants callback data, so a small one is built here with only the response filled
// in; the deliver and status pointers are null because this write has no use for them.
void write_state(WQW_RpcResponse& response, const SUM_Integration& integration) {
  SUM_String state;
  integration.op_state_string(state);
  IntegrationCallbackData data{nullptr, nullptr, &response, 1};
  write_text_part(&data, k_state_part, state.string());
}

// The text of the dependent activities: a line of a tab and the quoted title for each whose title reads.
std::string dependents_text(const SUM_ActivityList& dependents) {
  std::string text;
  for (const SUM_Activity& activity : dependents) {
    SUM_String title;
    if (activity.title(title) == 0) {
      text += std::string("\t\"") + title.string() + "\"\n";
    }
  }
  return text;
}

}  // namespace

// Runs a new deliver in fixed stages: parse, start, prepare, attach the target view, narrow to the
// chosen activities and check checkouts, then install the callbacks and deliver. Each stage works
// on the state the one before left in `deliver`, and a failure before do_deliver returns at once.
void WQW_WQase::deliver_start_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                  WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "deliver_start_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  if (refuse_missing_args(rpcargs, status)) {
    return;
  }
  DeliverStartArgs args;
  if (!crack_deliver_start_rpc_args(rpcargs, args, status)) {
    return;
  }
  // Baselines take precedence: if a request lists both, the activities are parsed but never looked
  // at again.
  const bool baseline_mode = !args.baselines.empty();
  const std::string source_name = any_name(args.source);
  SUM_Stream default_target;
  args.source.deliver_stream(default_target);
  SUM_Stream target = args.target;
  // A given view decides the target: its stream overwrites the empty one copied from the
  // arguments.
  if (args.no_target_view == 0 && !status.set_status(args.view.stream(target))) {
    return;
  }
  SUM_Deliver deliver;
  // When the target is the source's own default deliver target, the form of start without a target
  // is used; any other target is passed explicitly.
  const int started =
      target == default_target ? deliver.start(args.source) : deliver.start(args.source, target);
  if (!status.set_status(started)) {
    status.format(wqw_lib(), k_msg_start, source_name.c_str(), status.strerror());
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("Starting a deliver to target stream %s.\n",
                     any_name(deliver.op_target_stream()).c_str());
  }
  // All selectors must resolve before prepare is called; one bad selector ends the request, and no
  // shorter list is delivered.
  if (baseline_mode) {
    SUM_BaselineList list;
    for (const std::string& selector : args.baselines) {
      SUM_Baseline baseline;
      if (!status.set_status(
              SUM_Baseline::construct_from_selector(selector.c_str(), SUM_Vob(), 0, baseline))) {
        return;
      }
      list.append(baseline);
    }
    status.set_status(deliver.prepare(list));
  } else {
    status.set_status(deliver.prepare());
  }
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_prepare, source_name.c_str(), status.strerror());
    return;
  }
  // prepare itself succeeded, so the error is set by hand. The state part with "no_work_todo" lets
  // the client tell an empty deliver from a real failure.
  if (deliver.op_status() == SUM_OP_STATUS_NO_WORK) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_no_activities, source_name.c_str());
    IntegrationCallbackData data{nullptr, nullptr, &response, 1};
    write_text_part(&data, k_state_part, k_no_work);
    return;
  }
  // Skipped when the request named only a stream. Such a deliver has no target view yet, and
  // continue_deliver attaches one when it is resumed.
  if (args.no_target_view == 0 && !status.set_status(deliver.prepare_view(args.view))) {
    status.format(wqw_lib(), k_msg_prepare_view, any_name(args.view).c_str(), status.strerror());
    return;
  }
  if (!baseline_mode) {
    SUM_ActivityList selected;
    get_selected_activities(args.source, selected, args.activities, status);
    if (!status.is_ok()) {
      return;
    }
    // An empty selection skips prepare_acts, so the deliver goes on with whatever prepare()
    // arranged.
    if (!selected.is_empty()) {
      SUM_ActivityList dependents;
      if (!status.set_status(deliver.prepare_acts(selected, dependents))) {
        status.format(wqw_lib(), k_msg_prepare_acts, source_name.c_str(), status.strerror());
        return;
      }
      // The chosen activities need others that were not chosen. Nothing is delivered; the client
      // gets status 100012 and the missing titles. If A is selected and depends on an activity
      // titled B, the text is a tab, "B" in quotes and a newline.
      if (!dependents.is_empty()) {
        status.set_status(k_status_dependent_activities);
        status.format(wqw_lib(), k_msg_dependents, dependents_text(dependents).c_str());
        return;
      }
    }
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
      trace.writeTrace("CAlling check_acts_wcos_policy\n");
    }
    SUM_ActivityList first, second;
    // Results 0 and TBS_ST_NOT_FOUND let the deliver go on. Checkouts in the way stop it only when
    // op_status() is 44; with 79 or any other value it continues. Every other result becomes the
    // status and ends the request. The two lists are filled for the call but not read.
    const int result = deliver.check_acts_wcos_policy(0, first, second);
    if (result == TBS_ST_CHECKOUTS_IN_THE_WAY) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("Status is TBS_ST_HAS_CHKOUTS, op_status = %d\n", deliver.op_status());
        trace.writeTrace("DEVSTREAM ERROR? = %d\n", deliver.op_status() == k_int_status_devstream_checkouts);
        trace.writeTrace("ACTS ERROR? = %d\n", deliver.op_status() == k_int_status_acts_checkouts);
      }
      if (deliver.op_status() == k_int_status_devstream_checkouts) {
        status.set_status(TBS_ST_CHECKOUTS_IN_THE_WAY);
        return;
      }
    } else if (result != 0 && result != TBS_ST_NOT_FOUND) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("Status = %d\n", result);
      }
      status.set_status(result);
      return;
    }
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Setting version control\n");
  }
  deliver.set_version_control(0);
  IntegrationCallbackData data{&deliver, &status, &response, 1};
  set_deliver_callbacks(data, deliver);
  // A failed deliver does not return here: the state part below is still written, so the client
  // learns where the operation stopped along with the error.
  if (!status.set_status(deliver.do_deliver())) {
    status.format(wqw_lib(), k_msg_deliver, source_name.c_str(), status.strerror());
  }
  write_state(response, deliver);
}

namespace {

// The values index k_messages in continue_deliver, so the two orders must match: resume is 0 and
// picks message 139, cancel is 1 and picks 113, complete is 2 and picks 144.
enum ContinueKind { CONTINUE_RESUME, CONTINUE_CANCEL, CONTINUE_COMPLETE };

// Resume, cancel or complete: reattach to the stopped deliver, install the callbacks, run the step and end
// with the state part.
void continue_deliver(WQW_WQase* facade, const char* method, ContinueKind kind, const char* rpcargs,
                      std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, method);
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, facade);
  DeliverArgs args;
  if (refuse_missing_args(rpcargs, status) || !crack_deliver_rpc_args(rpcargs, args, status)) {
    return;
  }
  const std::string source_name = any_name(args.source);
  // A cancel with DeliverReset resets the view first, before the restart. The call is tried with 0
  // and, only if that fails, again with 1; the first failure is not put in status, so an error is
  // reported only when both attempts fail.
  if (kind == CONTINUE_CANCEL && args.reset &&
      SUM_Deliver::reset_deliver_view(args.source, args.view, 0) != 0 &&
      !status.set_status(SUM_Deliver::reset_deliver_view(args.source, args.view, 1))) {
    status.format(wqw_lib(), k_msg_reset, source_name.c_str(), status.strerror());
    return;
  }
  SUM_Deliver deliver;
  // restart loads the stopped deliver of the source stream into this fresh object; the second
  // argument is 1 for a cancel and 0 for resume and complete.
  if (!status.set_status(deliver.restart(args.source, kind == CONTINUE_CANCEL ? 1 : 0))) {
    status.format(wqw_lib(), k_msg_restart, source_name.c_str(), status.strerror());
    return;
  }
  // A deliver started without a target view gets the request's view now. One that already has a
  // view keeps it, and cancel and complete never attach one.
  if (kind == CONTINUE_RESUME && deliver.op_target_view().is_null() &&
      !status.set_status(deliver.prepare_view(args.view))) {
    status.format(wqw_lib(), k_msg_prepare_view, any_name(args.view).c_str(), status.strerror());
    return;
  }
  deliver.set_version_control(0);
  IntegrationCallbackData data{&deliver, &status, &response, 1};
  set_deliver_callbacks(data, deliver);
  static const int k_messages[] = {k_msg_resume, k_msg_cancel, k_msg_complete};
  const int result = kind == CONTINUE_RESUME   ? deliver.do_deliver()
                     : kind == CONTINUE_CANCEL ? deliver.cancel()
                                               : deliver.complete();
  // As in a start, a failed step is reported and then falls through, so the state part is sent
  // either way.
  if (!status.set_status(result)) {
    status.format(wqw_lib(), k_messages[kind], source_name.c_str(), status.strerror());
  }
  write_state(response, deliver);
}

}  // namespace

void WQW_WQase::deliver_resume_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                   WCM_Status& status) {
  continue_deliver(this, "deliver_resume_rpc", CONTINUE_RESUME, rpcargs, out, pool, status);
}

// The one continued step that acts on DeliverReset; resume and complete parse the key and ignore
// it.
void WQW_WQase::deliver_cancel_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                   WCM_Status& status) {
  continue_deliver(this, "deliver_cancel_rpc", CONTINUE_CANCEL, rpcargs, out, pool, status);
}

void WQW_WQase::deliver_complete_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                     WCM_Status& status) {
  continue_deliver(this, "deliver_complete_rpc", CONTINUE_COMPLETE, rpcargs, out, pool, status);
}

// Returns whether the stream of the view at view_root has a deliver under way, and hands back its
// view's tag from the pool. `flag` comes straight from has_deliver_in_progress.
bool WQW_WQase::deliver_in_progress(const char* view_root, WCM_MemPool& pool, char*& view_tag, int& flag,
                                    WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "deliver_in_progress");
  // Set first so that the error returns, and a deliver without a usable tag, give the caller an
  // empty string.
  view_tag = pool.strdup("");
  status.set_ok();
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return false;
  }
  int in_progress = 0;
  SUM_String state;
  SUM_View view;
  if (!status.set_status(SUM_Deliver::has_deliver_in_progress(stream, in_progress, state, flag, view))) {
    status.format(wqw_lib(), k_msg_in_progress, any_name(stream).c_str(), status.strerror());
    return false;
  }
  // The tag is looked up only when `flag` is 0. If the lookup fails, status holds the error and
  // the tag stays empty, but the return value still says that a deliver is in progress, so callers
  // need to look at both.
  if (in_progress != 0 && flag == 0) {
    SUM_String tag;
    if (!status.set_status(view.tag(tag, 0))) {
      status.format(wqw_lib(), k_msg_view_tag, any_name(view).c_str(), status.strerror());
    } else {
      view_tag = pool.strdup(tag.string());
    }
  }
  return in_progress == 1;
}

bool WQW_WQase::deliver_must_post(const char* view_root, WCM_Status& status,
                                  const char* target_stream_selector) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "deliver_must_post");
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return false;
  }
  int flag = 0;
  // A null and an empty selector mean the same: no target is named, and the form of
  // must_post_deliver without one is asked. Both branches leave their result in status for the
  // single check below.
  if (target_stream_selector != nullptr && target_stream_selector[0] != '\0') {
    SUM_Stream target;
    if (!status.set_status(
            SUM_Stream::construct_from_selector(target_stream_selector, SUM_Vob(), 1, target))) {
      status.format(wqw_lib(), k_msg_must_post, target_stream_selector, status.strerror());
      return false;
    }
    status.set_status(SUM_Deliver::must_post_deliver(stream, target, flag));
  } else {
    status.set_status(SUM_Deliver::must_post_deliver(stream, flag));
  }
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_must_post, any_name(stream).c_str(), status.strerror());
    return false;
  }
  // False also stands for every failure above, so a caller must check status before reading it as
  // "need not post".
  return flag == 1;
}

// Lists what a deliver from this view's stream would carry by starting and preparing a local
// SUM_Deliver and never calling do_deliver. The outputs are cleared first, so each early return
// leaves null arrays and a count of 0.
void WQW_WQase::deliver_preview(const char* view_root, char**& names, char**& titles, int& count,
                                WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "deliver_preview");
  status.set_ok();
  names = nullptr;
  titles = nullptr;
  count = 0;
  SUM_Stream stream;
  if (!stream_from_viewroot(view_root, stream, status)) {
    return;
  }
  const std::string name = any_name(stream);
  SUM_Deliver deliver;
  if (!status.set_status(deliver.start(stream))) {
    status.format(wqw_lib(), k_msg_start, name.c_str(), status.strerror());
    return;
  }
  if (!status.set_status(deliver.prepare())) {
    status.format(wqw_lib(), k_msg_prepare, name.c_str(), status.strerror());
    return;
  }
  // No work is not treated as an error here: unlike deliver_start_rpc, only the message is added
  // and no error code is set, and the caller gets an empty list.
  if (deliver.op_status() == SUM_OP_STATUS_NO_WORK) {
    status.format(wqw_lib(), k_msg_no_activities, name.c_str());
    return;
  }
  SUM_ActivityList list;
  if (!status.set_status(deliver.activities(list))) {
    status.format(wqw_lib(), k_msg_activities, name.c_str(), status.strerror());
    return;
  }
  // The name and title arrays are built with the caller's pool, so they are not to be freed one by
  // one and are usable only as long as the pool lives.
  get_activity_names_titles(pool, list, names, titles, count, status);
}
