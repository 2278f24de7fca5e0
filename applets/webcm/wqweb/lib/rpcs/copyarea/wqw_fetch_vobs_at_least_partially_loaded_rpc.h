// "WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc": the VOBs the load rules of a view reach. Argument:
// ViewUuid. Each load rule's scope is resolved in the view; one part "VobFound" per distinct VOB, in the
// order first met, with VobTag (the tag, "/" separators). A scope that does not resolve ends the operation
// with its status and no part.
#ifndef WQWEB_RPCS_WQW_FETCH_VOBS_AT_LEAST_PARTIALLY_LOADED_RPC_H
#define WQWEB_RPCS_WQW_FETCH_VOBS_AT_LEAST_PARTIALLY_LOADED_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_FetchVobsAtLeastPartiallyLoadedRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc"; }
  void send_response_body() override;

 private:
  void get_vobs(const char* view_root, const char* view_tag);
};

#endif  // WQWEB_RPCS_WQW_FETCH_VOBS_AT_LEAST_PARTIALLY_LOADED_RPC_H
