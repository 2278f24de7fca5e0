// "WQW_WQase::prepare_deliver_rpc": what a client needs before it delivers from the stream of a web view.
// Arguments, required, in this order: ViewUuid (the source view), TargetStream (a stream selector, or empty
// for the source stream's default target). Parts, in order:
//   "TargetStreamInfo" (only for a TargetStream, once it passed the checks): ReplicaUuid, StreamDbid,
//       StreamName, StreamSelector
//   "PreDeliverInfo": DeliverInProgress, PostedDeliverInProgress, then for a deliver in progress DipView and
//       Uuid (its target view), then isStreamAnIntStream, ReplicaUuid (of the target's repository),
//       StreamDbid, StreamName, StreamSelector (of the target), Posted, PolicyDeliverNcoDevstr,
//       PolicyDeliverNcoSelact ("true" when the source stream's policy 5 or 16 is "ENABLED")
//   "ProjectInfo": Project, IsObsolete, isProjectSingleStream, CreatedOn, ProjectDbid, Description
//   "PVobInfo": Pvob, ReplicaUuid
// Another target is refused when it is the source stream (wqw_rpcs 168), read-only (169), locked or obsolete
// (171), or in another project whose policy 8 is empty (174) or "DISABLED" (172), each with 1001.
//
// Status 100014 says a deliver from the stream is in progress that the client may not continue from here: its
// target view is not a web view of the user (wqw_rpcs 81 naming it), or its tag cannot be read (177 alone).
// The three parts still go out then, with DeliverInProgress 0.
#ifndef WQWEB_RPCS_WQW_PREPARE_DELIVER_RPC_H
#define WQWEB_RPCS_WQW_PREPARE_DELIVER_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_PrepareDeliverRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::prepare_deliver_rpc"; }
  void send_response_body() override;

 private:
  // Whether a deliver from the view's stream is in progress; `posted` and `dip_view_tag` tell of it.
  bool check_dip(const SUM_View& view, bool& posted, char*& dip_view_tag);
  bool PrepareDelivertoAlternateTarget(const SUM_Stream& target, const SUM_Project& source_project);
  // True when the deliver to the target is not allowed (the status says why).
  bool donotallow_Test(const SUM_Stream& target);
  // Whether the two projects are the same: false with 1001 when either is null.
  bool GetProjectDeliverType(const SUM_Project& source, const SUM_Project& target, bool& same);
  // True when the target's policy allows deliveries from other projects.
  bool enforceInterProjectDeliverPolicy(const SUM_Stream& target);
  void sendProjectInfo(const SUM_Project& project);
  void sendPVobInfo(const SUM_Project& project);
  // Stores a non-zero code: true then. A zero code leaves the status as it is (it may be 100014).
  bool failed(int code);
};

#endif  // WQWEB_RPCS_WQW_PREPARE_DELIVER_RPC_H
