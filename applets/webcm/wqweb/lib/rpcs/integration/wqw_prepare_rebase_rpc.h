// "WQW_WQase::prepare_rebase_rpc": what a client needs before it rebases the stream of a web view onto the
// recommended baselines of the stream it rebases from. Argument: ViewUuid (required). Part "RpcResult":
//   RebaseInProgress, RipViewTag, RipViewUuid, RipCopyAreaRoot (always empty), then without a rebase in
//   progress ReplicaUuid, SourceStream, SrcStreamDbid, SrcStreamSelector (of the source stream), then
//   TargetStream (the view's stream), ValidConfig, PolicyRebaseWithCo ("true" when the source stream's
//   policy 17 is "ENABLED").
// Neither a rebase in progress (wqw_rpcs 71, the part naming its view), an invalid new configuration (75,
// ValidConfig 0) nor a stream already on the recommended baselines (77) is a failure: the status stays 0
// with its message and the part goes out.
#ifndef WQWEB_RPCS_WQW_PREPARE_REBASE_RPC_H
#define WQWEB_RPCS_WQW_PREPARE_REBASE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_PrepareRebaseRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::prepare_rebase_rpc"; }
  void send_response_body() override;

 private:
  // The source stream, whether a rebase is in progress and, without one, whether the new configuration is
  // valid.
  void rebase_prepare(const char* view_root, SUM_Stream& source, bool& in_progress, bool& valid);
  void stream_from_viewroot(const char* view_root, SUM_Stream& stream);
  // The tag of the view a rebase of the stream runs in ("<UNKNOWN>" and 1033 when it cannot be read).
  SUM_String get_rip_info(SUM_Stream stream);
};

#endif  // WQWEB_RPCS_WQW_PREPARE_REBASE_RPC_H
