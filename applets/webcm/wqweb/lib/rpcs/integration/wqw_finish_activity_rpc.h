// "WQW_WQase::finish_activity_rpc": finishes an activity: the change-request pre-operation, a test for open
// checkouts of its change set, then the change-request post-operation. Arguments, required, in order:
// actSel (an activity's or change-request record's selector), resume ("1": the client resumes after it was
// told of checkouts; the pre-operation is not run again). With checkouts the operation answers the part
// "hasCsetCheckouts" and stops before the post-operation. A record bound to no activity answers 1002 with
// message 88.
#ifndef WQWEB_RPCS_WQW_FINISH_ACTIVITY_RPC_H
#define WQWEB_RPCS_WQW_FINISH_ACTIVITY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_FinishActivityRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::finish_activity_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_FINISH_ACTIVITY_RPC_H
