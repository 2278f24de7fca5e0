/*
 * Makes, labels and optionally recommends baselines of a stream, working through a temporary view.
 * The request's status steers the flow: baselines are made only if the view was created, and parts
 * are sent only if the making succeeded, while the view's removal is tried in both cases. The
 * library reports progress through plain functions that are given no request, so they find the
 * status through `g_current`, which the constructor sets and the destructor clears. Texts gathered
 * in the status along the way therefore come both from the callbacks and from the operation
 * itself.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_make_baseline_rpc.h"

#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_trigger.h"
#include "platform/vcstore/oxa/sum_virtual_config.h"

namespace {

const char k_class[] = "WQW_MakeBaselineRpc";
// Given to the refusals this operation decides itself; a failing library call leaves the library's
// own code in the status instead.
constexpr int k_status_error = 1001;
// wqw_rpcs texts.
enum {
  k_rpcs_dependencies = 132,
  k_rpcs_read_only = 133,
  k_rpcs_basename_refused = 134,
  k_rpcs_basename_needed = 135,
  k_rpcs_unlabeled_latest = 136,
  k_rpcs_unlabeled_one = 137,
  k_rpcs_not_all_created = 138,
  k_rpcs_not_all_labeled = 139,
  k_rpcs_created = 141,
  k_rpcs_no_changes = 142,
  k_rpcs_not_created = 143,
  k_rpcs_mode_fully = 144,
  k_rpcs_mode_incrementally = 145,
  k_rpcs_label_begin = 146,
  k_rpcs_label_done = 147,
  k_rpcs_label_error = 148,
  k_rpcs_label_already = 149,
};

// The make-baseline request under way (one request runs at a time in a process).
WQW_MakeBaselineRpc* g_current = nullptr;

// Returns a copy, so the name outlives the local SUM_String. Callers that pass c_str() of the
// returned temporary to a call may do so because it lives until that whole statement ends.
std::string any_name(const SUM_NamedObject& object) {
  SUM_String name;
  object.any_name(name);
  return name.string();
}

// The library's report of one component of the configuration.
void create_callback(const MakeBaselinesCb& record, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_callback");
  // Set before the early return, so that the library gets a defined result even when no request is
  // current.
  result = 0;
  WCM_Status* status = WQW_MakeBaselineRpc::current_status();
  if (status == nullptr) return;
  const std::string component = any_name(record.component);
  switch (record.result_kind) {
    case SUM_MKBL_CREATED:
      // A made baseline is reported only when tracing; a component that got none, by failure or
      // for lack of changes, is reported regardless.
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_created, any_name(record.baseline).c_str(),
                       component.c_str());
      }
      break;
    case SUM_MKBL_NOT_CREATED:
      status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_not_created, component.c_str());
      break;
    case SUM_MKBL_NO_CHANGES:
      status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_no_changes, component.c_str());
      break;
    default: break;
  }
}

// The library's report of one event of a baseline's labelling.
void label_callback(const LabelBaselinesCb& record, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "label_callback");
  WCM_Status* status = WQW_MakeBaselineRpc::current_status();
  const char* mode = record.full ? "Fully" : "Incrementally";
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  // The mode text precedes the event's own text, so with tracing on, a baseline reported as begun
  // and then done adds four texts: mode, begin, mode, done.
  if (status != nullptr && tracing) {
    status->format(_wqw_rpcs_lib_msg_table_adr(), record.full ? k_rpcs_mode_fully : k_rpcs_mode_incrementally,
                   mode);
  }
  result = 0;
  if (status == nullptr) return;
  const std::string baseline = any_name(record.baseline);
  // Begin and done are progress and need tracing; a failed or already present labelling is
  // reported in any case.
  switch (record.event_kind) {
    case SUM_LABEL_BEGIN:
      if (tracing) status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_label_begin, mode, baseline.c_str());
      break;
    case SUM_LABEL_DONE:
      if (tracing) status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_label_done, mode, baseline.c_str());
      break;
    case SUM_LABEL_FAILED:
      status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_label_error, mode, baseline.c_str());
      break;
    case SUM_LABEL_ALREADY:
      // This text takes the baseline first and the mode second, the reverse of the three above;
      // swapping them would put the words in the wrong places.
      status->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_label_already, baseline.c_str(), mode);
      break;
    default: break;
  }
}

// The library's report of a change of the stream's recommended configuration: one that is not good goes to
// the client.
int labenew_cfg_callbackl_callback(const SUM_ConfigChangeEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "labenew_cfg_callbackl_callback");
  WCM_Status* status = WQW_MakeBaselineRpc::current_status();
  // A change whose test() holds is passed over silently. The callback returns 0 even for a bad
  // one, so it adds a text but does not itself report a failure to the library.
  if (status != nullptr && event.change != nullptr && !event.change->test()) {
    status->format(_tbs_cmsg_tbs_msg_table_adr(), 0, event.change->text().string());
  }
  return 0;
}

}  // namespace

WQW_MakeBaselineRpc::WQW_MakeBaselineRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                         WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade) {
  g_current = this;
}

// The pointer goes with its operation, so that no callback reaches a request that has ended.
WQW_MakeBaselineRpc::~WQW_MakeBaselineRpc() {
  // The comparison keeps a request that ends late from clearing the pointer of another one
  // constructed after it.
  if (g_current == this) g_current = nullptr;
}

WCM_Status* WQW_MakeBaselineRpc::current_status() {
  return g_current != nullptr ? g_current->status() : nullptr;
}

void WQW_MakeBaselineRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  SUM_Stream stream;
  const char* basename = nullptr;
  const char* description = nullptr;
  const char* kind = nullptr;
  bool recommend = false;
  if (!unmarshal_args(stream, basename, description, kind, recommend)) return;
  // A user who may not change the stream is refused before anything is made for the request (its temporary
  // view is a change of the site that every server would read again).
  if (!status()->set_status(stream.check_change())) return;
  SUM_View view;
  // The returns above need no clean-up because the view does not exist yet. From here on the code
  // must reach remove_temporary_view, so steps are skipped by testing the status rather than by
  // returning.
  create_temporary_view(stream, &view, status());
  SUM_BaselineList created;
  if (status()->is_ok()) make_baseline(view, basename, description, kind, recommend, stream, created);
  // A request that failed part way sends no parts, even for baselines that were already made.
  if (status()->is_ok()) send_baseline(created);
  remove_temporary_view(view);
}

bool WQW_MakeBaselineRpc::unmarshal_args(SUM_Stream& stream, const char*& basename, const char*& description,
                                         const char*& kind, bool& recommend) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("StreamSelector");
  // The selector is checked on its own because the stream is built from it at once; the remaining
  // arguments share the one check at the end.
  if (!args.ok() ||
      !status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) {
    return false;
  }
  // These pointers are used after `args` has gone out of scope, so the texts must live in memory
  // that outlasts it.
  basename = args.text_lines("Basename");
  description = args.text_lines("Description");
  kind = args.text_lines("BaselineKind");
  recommend = args.flag("RecommendBaseline");
  return args.ok();
}

// Reports its outcome through the status alone. `created` can hold baselines even when the status
// is bad, so the caller must test the status before using the list.
void WQW_MakeBaselineRpc::make_baseline(const SUM_View& view, const char* basename, const char* description,
                                        const char* kind, bool recommend, const SUM_Stream& stream,
                                        SUM_BaselineList& created) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "make_baseline");
  created.clear();
  const std::string stream_name = any_name(stream);
  bool read_only = false;
  if (!status()->set_status(stream.is_read_only(&read_only))) return;
  if (read_only) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_read_only, stream_name.c_str());
    status()->set_status(k_status_error);
    return;
  }
  SUM_Project project;
  int uses_basename = 0;
  if (!status()->set_status(stream.project(project)) ||
      !status()->set_status(project.basename_used(&uses_basename))) {
    return;
  }
  const bool given = basename[0] != '\0';
  // The basename must be present exactly when the project uses one. Given with uses_basename 0 is
  // refused with text 134, missing with uses_basename 1 is refused with 135, and the two matching
  // cases go on.
  if (given != (uses_basename != 0)) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), given ? k_rpcs_basename_refused : k_rpcs_basename_needed,
                     any_name(project).c_str());
    status()->set_status(k_status_error);
    return;
  }
  SUM_VirtualConfig config;
  int ignored = 0;
  SUM_String tag;
  if (!status()->set_status(SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), config, &ignored)) ||
      !status()->set_status(view.tag(tag, 0))) {
    return;
  }
  // An incomplete result does not stop the work here: the baselines that were made still go on to
  // labelling, and the flag is judged afterwards together with the labelling's.
  int not_all_created = 0;
  if (!status()->set_status(config.realize(basename, 0, 0, tag.string(), description,
                                           MakeBaselinesCb(create_callback), created, &not_all_created))) {
    return;
  }
  // The comparison is exact, so "full" or an empty text labels incrementally rather than being
  // refused.
  const bool full = std::strcmp(kind, "Full") == 0;
  int not_all_labeled = 0;
  if (!status()->set_status(SUM_Baseline::upgrade_baselines(created, full, 1, 1, tag.string(), description,
                                                            LabelBaselinesCb(label_callback),
                                                            &not_all_labeled))) {
    return;
  }
  SUM_BaselineList unlabeled;
  const int asked = sum_utl_find_unlabeled_latest_bls(config, unlabeled);
  if (asked != 0) {
    status()->set_status(asked);
  } else if (!unlabeled.is_empty()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_unlabeled_latest, stream_name.c_str());
    // This list informs the client and does not by itself fail the request. A baseline whose
    // component cannot be read is left out of it, and that code is not kept.
    for (const SUM_Baseline& b : unlabeled) {
      SUM_Component component;
      if (b.component(component) != 0) continue;
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_unlabeled_one, any_name(b).c_str(),
                       any_name(component).c_str());
    }
  }
  // Returning here keeps an incomplete set from firing the trigger or being recommended. Nothing
  // is undone: the baselines already made remain.
  if (not_all_created != 0 || not_all_labeled != 0) {
    if (not_all_created != 0) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_not_all_created, stream_name.c_str());
    }
    if (not_all_labeled != 0) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_not_all_labeled, stream_name.c_str());
    }
    status()->set_status(k_status_error);
    return;
  }
  // With no changes in any component the list can be empty, and then no trigger fires. The test
  // also makes at(0) valid, the single baseline handed to the post-operation trigger.
  if (!created.is_empty()) {
    SUM_TrigMkBlComplete trigger(stream, created);
    // A vetoing pre-operation trigger fails the request; the post-operation trigger then does not fire.
    if (status()->set_status(trigger.fire_preop())) status()->set_status(trigger.fire_postop(created.at(0)));
  }
  // The status test also covers the triggers, so a veto prevents the recommendation as well.
  if (!status()->is_ok() || !recommend) return;

  // The latest baselines are fetched for the trace; what gets recommended is worked out from
  // `created` further down.
  SUM_BaselineList latest;
  int latest_incomplete = 0;
  status()->set_status(stream.latest_baselines(latest, &latest_incomplete));
  print_baseline_list(latest);
  SUM_BaselineList still_unlabeled;
  const int checked = sum_utl_find_unlabeled_latest_bls(config, still_unlabeled);
  if (checked != 0) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("some baselines not labelled\n");
    status()->set_status(checked);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_not_all_labeled, stream_name.c_str());
    return;
  }
  // The baselines just made and labelled are the ones to recommend, less those another one depends on
  // (a composite baseline brings its own).
  SUM_BaselineList recommended;
  bool incomplete = false;
  if (!remove_dependencies(created, recommended, incomplete, *status())) return;
  SUM_NewConfigCBs callbacks;
  // While set_recbls runs, configuration changes that fail their test add their text to this
  // request's status through this callback.
  callbacks.config_change = ConfigChangeCB(labenew_cfg_callbackl_callback);
  if (!status()->set_status(stream.set_recbls(recommended, callbacks, nullptr, 1))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_not_all_labeled, stream_name.c_str());
  }
}

bool WQW_MakeBaselineRpc::remove_dependencies(const SUM_BaselineList& created, SUM_BaselineList& result,
                                              bool& incomplete, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_dependencies");
  // Starts from the full list and strikes out dependencies. The loop walks `created`, not
  // `result`, so removals do not disturb it and a struck baseline still strikes its own: with A
  // depending on B and B on C, A removes B, B removes C, and A remains. The two arguments must
  // therefore be different lists.
  result = created;
  incomplete = false;
  for (const SUM_Baseline& baseline : created) {
    SUM_BaselineList dependencies;
    int partial = 0;
    // On failure `result` is left partly reduced, so callers must not use it after a false return.
    if (const int code = baseline.dependencies(dependencies, &partial)) {
      status.format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_dependencies);
      status.set_status(code);
      return false;
    }
    if (partial != 0) incomplete = true;
    for (const SUM_Baseline& dependency : dependencies) {
      // A negative position means the dependency was not among those just made or has been struck
      // already; either way there is nothing to remove.
      const int at = result.find(dependency);
      if (at >= 0) result.remove(at);
    }
  }
  return true;
}

void WQW_MakeBaselineRpc::send_baseline(const SUM_BaselineList& created) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_baseline");
  for (const SUM_Baseline& baseline : created) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, baseline, false, "Baseline", *status());
  }
}

void WQW_MakeBaselineRpc::print_baseline_list(const SUM_BaselineList& baselines) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "print_baseline_list");
  // Leaving early spares the name look-ups when nothing would be traced.
  if (!trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) return;
  for (int i = 0; i < baselines.count(); ++i) {
    trace.writeTrace("\t%d. %s\n", i, any_name(baselines.at(i)).c_str());
  }
}

// The temporary view goes on every way out: after a failure with its own status, so that the request's
// failure stands; after success a failure to remove it is the request's.
void WQW_MakeBaselineRpc::remove_temporary_view(const SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_temporary_view");
  // A null view means its creation never got far enough to leave something to remove.
  if (view.is_null()) return;
  WCM_Status own;
  WCM_Status& removal = status()->is_ok() ? *status() : own;
  // The facade removes a view by its root path, so the path has to be read first; if that fails,
  // the removal is not attempted.
  SUM_String root;
  if (!removal.set_status(view.view_root(root))) return;
  facade()->remove_view(root.string(), true, *pool(), removal);
}
