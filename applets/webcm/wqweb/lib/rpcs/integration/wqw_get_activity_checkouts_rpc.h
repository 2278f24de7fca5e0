// "WQW_WQase::get_activity_checkouts_rpc": the checkouts of an activity's change set. Arguments: Activity
// (optional; an activity's or change-request record's selector, "/" or "\" separators), else ViewUuid (the
// view's current activity). One "CheckoutInfo" part per checkout (Pname with "/" separators, ViewUuid and
// ViewTag of the view holding it, then ReplicaUuid, Dbid, ID and Headline of the activity). A record bound
// to no activity, or a view without current activity, answers status 0 without parts.
#ifndef WQWEB_RPCS_WQW_GET_ACTIVITY_CHECKOUTS_RPC_H
#define WQWEB_RPCS_WQW_GET_ACTIVITY_CHECKOUTS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetActivityCheckoutsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_activity_checkouts_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_GET_ACTIVITY_CHECKOUTS_RPC_H
