// "WQW_WQase::get_config_spec_rpc": a view's config spec as two text parts. Argument: ViewUuid. Reply:
// "CspecElemSection" (its element rules) and "CspecLoadSection" (its load rules), both always written once
// the view and its tag are known: a section that cannot be read goes empty, and its failure (code and
// message) stays in the request's status even when the other section is read.
#ifndef WQWEB_RPCS_WQW_GET_CONFIG_SPEC_RPC_H
#define WQWEB_RPCS_WQW_GET_CONFIG_SPEC_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_GetConfigSpecRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_config_spec_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();

  SUM_View view_;
};

#endif  // WQWEB_RPCS_WQW_GET_CONFIG_SPEC_RPC_H
