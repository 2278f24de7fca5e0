/*
 * Recommends baselines for a stream by way of a short-lived view on it. send_response_body reads
 * the arguments, collects the names and the storage folder, asks whether the stream may be
 * changed, and only then makes the view, recommends and removes the view. The checks stand before
 * create_view so that their failures leave nothing to undo. While set_recbls runs, the library can
 * call new_cfg_callback, a static function that reaches the request's status through the one
 * global pointer, which the constructor sets and the destructor clears.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_recommend_baseline_rpc.h"

#include <cstdio>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

const char k_class[] = "WQW_RecommendBaselineRpc";
enum {
  k_msg_no_user = 6,
  k_msg_no_temporary_view = 140,
  k_msg_no_stream_arg = 159,
  k_msg_no_stream = 160,
  k_msg_no_baseline_arg = 161,
  k_msg_no_baseline = 162,
  // Used both for the check before the view is made and for a failed recommendation after it, so
  // the client reads the same text in either case.
  k_msg_refused = 163,
};
// The libraries' catalogue text that carries a message of theirs as it is ("%s").
constexpr int k_tbs_text = 0;

// The running recommendation: one request runs at a time, and the libraries' callback carries no pointer of
// ours.
WQW_RecommendBaselineRpc* g_current = nullptr;

}  // namespace

// Written out instead of inherited because the object has to register itself. A later object
// simply takes the place of an earlier one.
WQW_RecommendBaselineRpc::WQW_RecommendBaselineRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                   WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade) {
  g_current = this;
}

// Clears the pointer only when it is still this object's. If A is made, then B, and A is destroyed
// first, B stays registered.
WQW_RecommendBaselineRpc::~WQW_RecommendBaselineRpc() {
  if (g_current == this) g_current = nullptr;
}

void WQW_RecommendBaselineRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  SUM_Stream stream;
  SUM_BaselineList baselines;
  unmarshal_args(stream, baselines);
  if (!status()->is_ok()) return;
  char path[1024];
  // One buffer serves create_view and, later, remove_view, so it has to stay in scope across both
  // calls. snprintf ends it with a null, which makes the test for an empty folder valid.
  std::snprintf(path, sizeof path, "%s", WQW_CurrentUser::the_instance().view_storage_dir());
  if (path[0] == '\0') {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_user);
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  SUM_String selector;
  SUM_Project project;
  SUM_String project_name;
  SUM_String stream_name;
  // The chain stops at the first failing call, and that call's code is what stays in the status.
  if (!status()->set_status(stream.selector(selector)) || !status()->set_status(stream.project(project)) ||
      !status()->set_status(project.name(project_name)) || !status()->set_status(stream.name(stream_name))) {
    return;
  }
  // A user who may not change the stream is refused, as the recommendation would refuse, before the
  // temporary view is made: a refused request changes nothing of the site.
  if (const int refused = stream.check_change()) {
    status()->set_status(refused);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_refused, stream_name.string());
    return;
  }
  // The tag is built from the project and stream names in a buffer of fixed size. A false result
  // brings no code, hence the explicit WCM_STATUS_ERROR.
  char tag[256];
  if (!temporary_view_tag(project_name.string(), stream_name.string(), tag, sizeof tag)) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_temporary_view);
    return;
  }
  facade()->create_view(tag, nullptr, selector.string(), WQW_WQase::VIEW_TEXT_MODE_NONE, nullptr, true, false,
                        *pool(), path, false, *status());
  // A failed creation returns without remove_view, which is called only for a view that was made.
  if (!status()->is_ok()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_temporary_view);
    return;
  }
  // The result waits in a local because remove_view is handed the status too, and the view has to
  // go whether or not the recommendation worked. A failed recommendation then replaces the code
  // the removal left; a failed removal shows only when the recommendation succeeded.
  const int result = recommend_baseline(stream, baselines);
  facade()->remove_view(path, true, *pool(), *status());
  if (result != 0) {
    status()->set_status(result);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_refused, stream_name.string());
  }
}

// The stream has to come first, as its repository is the context in which the baseline selectors
// are resolved. Baselines are appended in the order given, without a test for duplicates. The
// first bad selector ends the loop, and the caller drops the partly filled list because the status
// is no longer 0.
void WQW_RecommendBaselineRpc::unmarshal_args(SUM_Stream& stream, SUM_BaselineList& baselines) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("StreamSelector");
  if (!args.ok()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_stream_arg);
    return;
  }
  // A null text beside a good status is reported as an internal error, not as a missing argument.
  if (selector == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  if (!status()->set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_stream, selector);
    return;
  }
  SUM_Vob vob;
  if (!status()->set_status(SUM_Vob::construct_from_handle(stream.vob(), vob))) return;
  while (args.more()) {
    const char* text = args.text("BaselineSelector");
    if (!args.ok()) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_baseline_arg);
      return;
    }
    if (text == nullptr) {
      WQW_RPC_INTERNAL_ERROR(*status());
      return;
    }
    SUM_Baseline baseline;
    if (!status()->set_status(SUM_Baseline::construct_from_selector(text, vob, 0, baseline))) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_baseline, text);
      return;
    }
    baselines.append(baseline);
  }
}

// Problems reach the status through the callback while set_recbls runs; the return value carries
// only the overall code, which the caller stores after the view is removed.
int WQW_RecommendBaselineRpc::recommend_baseline(const SUM_Stream& stream,
                                                 const SUM_BaselineList& baselines) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "recommend_baseline");
  SUM_NewConfigCBs callbacks;
  callbacks.config_change = ConfigChangeCB(&WQW_RecommendBaselineRpc::new_cfg_callback);
  return stream.set_recbls(baselines, callbacks, nullptr, 1);
}

// Reports a change only when its test() is false, and drops it when no request is registered. The
// text is passed as an argument to a "%s" message, so a percent sign in it is not taken for a
// directive. The return value is always 0: the outcome is judged by the result of set_recbls, not
// here.
int WQW_RecommendBaselineRpc::new_cfg_callback(const SUM_ConfigChangeEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "new_cfg_callback");
  if (g_current != nullptr && event.change != nullptr && !event.change->test()) {
    g_current->status()->format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_text, event.change->text().string());
  }
  return 0;
}
