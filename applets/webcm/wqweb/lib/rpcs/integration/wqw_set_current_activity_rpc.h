// "WQW_WQase::set_current_activity_rpc": makes an activity the current activity of a view. Arguments,
// required, in this order: Selector (an Oxa activity's selector or a change-request record's,
// "<id=...;type=...;userdb=...;dbset=>"), ViewUuid. No part; the facade's messages go with the status.
#ifndef WQWEB_RPCS_WQW_SET_CURRENT_ACTIVITY_RPC_H
#define WQWEB_RPCS_WQW_SET_CURRENT_ACTIVITY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_CommonActivity;
class SUM_View;

class WQW_SetCurrentActivityRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::set_current_activity_rpc"; }
  void send_response_body() override;

 private:
  // The two texts, copies in the request's pool.
  void unmarshal_args(const char*& selector, const char*& view_uuid);
  void setCurrentActivity(const WQW_CommonActivity& activity, const SUM_View& view);
};

#endif  // WQWEB_RPCS_WQW_SET_CURRENT_ACTIVITY_RPC_H
