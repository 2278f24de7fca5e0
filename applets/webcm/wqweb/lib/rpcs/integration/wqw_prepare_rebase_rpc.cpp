/*
 * Gathers what a client has to know before it rebases the stream of a web view, and writes it as
 * one part. send_response_body resolves the view, lets rebase_prepare find the source stream and
 * judge the new configuration, then fills in either the headers of the running rebase or those of
 * the source stream. The helpers talk to their caller through the request's status: each sets it
 * to 0 on entry and leaves its verdict there, so the status has to be tested right after the call.
 * Some outcomes set only a text beside a zero code, and the part still goes out.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_prepare_rebase_rpc.h"

#include <cstring>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const char k_class[] = "WQW_PrepareRebaseRpc";
// Numbers of texts in the table that rpcs() returns. 71 and 77 accompany a zero code, 75 either a
// zero code or a failed validity query, and the others a non-zero one.
enum {
  k_msg_in_progress = 71,
  k_msg_recommended = 72,
  k_msg_validate = 73,
  k_msg_new_config = 74,
  k_msg_invalid = 75,
  k_msg_differences = 76,
  k_msg_not_needed = 77,
  k_msg_view_config = 78,
  k_msg_view_stream = 79,
  k_msg_in_progress_unknown = 94,
  k_msg_source_stream = 180,
};

const void* rpcs() { return _wqw_rpcs_lib_msg_table_adr(); }

// Drops the code of any_name, so a name that cannot be read neither fails the request nor touches
// the status.
SUM_String name_of(const SUM_Stream& stream) {
  SUM_String name;
  stream.any_name(name);
  return name;
}

}  // namespace

void WQW_PrepareRebaseRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  if (!args.ok()) return;
  SUM_String tag;
  SUM_Stream development;
  SUM_String root;
  if (!status()->set_status(view.tag(tag, 0)) || !status()->set_status(view.stream(development)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  SUM_Stream source;
  bool in_progress = false;
  bool valid = false;
  // rebase_prepare looks the stream up again from the root path; the development object here
  // serves the name header and get_rip_info.
  rebase_prepare(root.string(), source, in_progress, valid);
  if (!status()->is_ok()) return;

  WQW_ResultPart part("RpcResult");
  // valid is still false when a rebase is in progress, because rebase_prepare returns before it
  // builds a configuration; ValidConfig then goes out as 0.
  if (in_progress) {
    const SUM_String rip_tag = get_rip_info(development);
    SUM_View rip_view;
    SUM_Uuid rip_uuid;
    if (!status()->set_status(SUM_View::construct_from_tag(rip_tag.string(), rip_view)) ||
        !status()->set_status(rip_view.uuid(rip_uuid))) {
      return;
    }
    part.add_header("RebaseInProgress", "1");
    part.add_header_string("RipViewTag", rip_tag);
    part.add_header_uuid("RipViewUuid", rip_uuid);
    part.add_header("RipCopyAreaRoot", "");
  } else {
    part.add_header("RebaseInProgress", "0");
    // Sent empty rather than left out, so the part begins with the same four headers in both
    // branches.
    part.add_header("RipViewTag", "");
    part.add_header("RipViewUuid", "");
    part.add_header("RipCopyAreaRoot", "");
    SUM_String selector;
    // The replica is that of the repository holding the source stream, not the view's own stream.
    SUM_Vob vob;
    tbs_oid_t replica;
    if (!status()->set_status(source.selector(selector)) ||
        !status()->set_status(SUM_Vob::construct_from_handle(source.vob(), vob)) ||
        !status()->set_status(vob.replica_oid(replica))) {
      return;
    }
    part.add_header_oid("ReplicaUuid", replica);
    part.add_header_string("SourceStream", name_of(source));
    part.add_header_ulong("SrcStreamDbid", source.dbid());
    part.add_header_string("SrcStreamSelector", selector);
  }
  part.add_header_string("TargetStream", name_of(development));
  part.add_header("ValidConfig", valid ? "1" : "0");
  SUM_String policy;
  // source is set on both branches, since rebase_prepare fills it before it looks for a running
  // rebase. A failure here returns before write_part, so no part is sent at all.
  if (!status()->set_status(source.policy_in_context(SUM_POLICY_INTEGRATE_WITH_CHECKOUTS, policy))) return;
  part.add_header("PolicyRebaseWithCo", std::strcmp(policy.string(), "ENABLED") == 0 ? "true" : "false");
  write_part(part, false);
}

void WQW_PrepareRebaseRpc::stream_from_viewroot(const char* view_root, SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "stream_from_viewroot");
  status()->set_status(0);
  SUM_View view;
  if (!status()->set_status(SUM_View::construct_from_view_root(SUM_String(view_root), view))) {
    status()->format(rpcs(), k_msg_view_config, view_root, status()->strerror());
    return;
  }
  if (!status()->set_status(view.stream(stream))) {
    status()->format(rpcs(), k_msg_view_stream, view_root, status()->strerror());
  }
}

// Works in stages and stops at the first that settles the matter: source stream, running rebase,
// recommended baselines, conflict diagnosis, trial configuration. source is filled first, so the
// caller may use it whenever the status is 0. The two flags are cleared at the start, so an early
// return never leaves a stale value in them.
void WQW_PrepareRebaseRpc::rebase_prepare(const char* view_root, SUM_Stream& source, bool& in_progress,
                                          bool& valid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_prepare");
  status()->set_status(0);
  in_progress = false;
  valid = false;
  SUM_Stream development;
  stream_from_viewroot(view_root, development);
  if (!status()->is_ok()) return;
  const SUM_String name = name_of(development);
  if (!status()->set_status(sum_rebase_stream(development, source))) {
    status()->format(rpcs(), k_msg_source_stream, status()->strerror());
    return;
  }
  int flag = 0;
  if (!status()->set_status(SUM_Rebase::has_rebase_in_progress(development, flag))) return;
  if (flag == 1) {
    in_progress = true;
    status()->format(rpcs(), k_msg_in_progress, view_root);
    return;
  }
  SUM_Foundation foundation;
  if (!status()->set_status(sum_rec_foundation(source, foundation))) {
    // The texts from here on name the view's stream, although the foundation was read from the
    // source stream.
    status()->format(rpcs(), k_msg_recommended, name.string(), status()->strerror());
    return;
  }
  if (!status()->set_status(foundation.diagnose_conflicts())) {
    status()->format(rpcs(), k_msg_validate, name.string(), status()->strerror());
    return;
  }
  // The callback is left empty: the verdict on the configuration is taken from is_valid below, not
  // from events reported along the way.
  SUM_NewConfigCBs callbacks{ConfigChangeCB()};
  // The unique_ptr owns the trial configuration and frees it on every return below. A null result
  // brings no code of its own, so WCM_STATUS_ERROR is set by hand.
  const std::unique_ptr<SUM_NewConfig> config(
      SUM_NewConfig::validate_config_change(development, foundation, callbacks));
  if (!config) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(rpcs(), k_msg_new_config, name.string());
    return;
  }
  int is_valid = 0;
  if (!status()->set_status(config->is_valid(is_valid))) {
    status()->format(rpcs(), k_msg_invalid, name.string());
    return;
  }
  valid = is_valid != 0;
  // An invalid configuration does not end the method. The code stays 0, the difference test still
  // runs, and only a failure of that test makes the request fail.
  if (!valid) status()->format(rpcs(), k_msg_invalid, name.string());
  int different = 0;
  if (!status()->set_status(config->is_different(different))) {
    status()->format(rpcs(), k_msg_differences, name.string(), status()->strerror());
    return;
  }
  // No difference means the stream already has this foundation. valid keeps the value found above,
  // so a client can get ValidConfig 1 together with this text.
  if (!different) {
    status()->set_status(0);
    status()->format(rpcs(), k_msg_not_needed, name.string());
  }
}

// Does not test flag, because the caller asks only after rebase_prepare has found a rebase. Of the
// values the query fills in, just the view is used, for its tag. When the query itself fails, the
// tag comes back empty and the status holds the query's code.
SUM_String WQW_PrepareRebaseRpc::get_rip_info(SUM_Stream stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_rip_info");
  status()->set_status(0);
  int flag = 0;
  SUM_String op_state;
  SUM_View view;
  void* new_config = nullptr;
  int config_spec_id = 0;
  SUM_String tag;
  const int code =
      SUM_Rebase::has_rebase_in_progress(stream, flag, op_state, view, new_config, config_spec_id);
  if (code != 0) {
    status()->set_status(code);
    status()->format(rpcs(), k_msg_in_progress_unknown, name_of(stream).string(), tbs_strerror(code));
    return tag;
  }
  // The libraries hand back no configuration object here (new_config stays NULL): nothing to delete.
  if (view.tag(tag, 0) != 0) {
    tag = SUM_String("<UNKNOWN>");
    status()->set_status(WCM_STATUS_WARNING);
  }
  return tag;
}
