// "WQW_WQase::get_activity_browser_params_rpc": the activity browser's parameters, which this server does
// not give: every named activity answers 1001 with message 166. Argument: Activity (required; an activity's
// or change-request record's selector, "/" or "\" separators; empty: status 0). No part.
#ifndef WQWEB_RPCS_WQW_GET_ACTIVITY_BROWSER_PARAMS_RPC_H
#define WQWEB_RPCS_WQW_GET_ACTIVITY_BROWSER_PARAMS_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetActivityBrowserParamsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_activity_browser_params_rpc"; }
  void send_response_body() override;

 private:
  bool unmarshal_args(WQW_CommonActivity& activity);
  void send_activity_browser_params(const WQW_CommonActivity& activity);
};

#endif  // WQWEB_RPCS_WQW_GET_ACTIVITY_BROWSER_PARAMS_RPC_H
