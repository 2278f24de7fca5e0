// "WQW_WQase::fetch_frozen_state_rpc": one line per loaded object of a web view's copy area, its path and
// the state the view-state digest hashes (web_view_state_digest.h). Arguments (required): ViewUuid, then any
// number of ViewRelPname lines, folders of the view whose objects alone are listed (those directly in one of
// them). Part "FrozenObjectsStates" (text/plain;charset=UTF-8) with the frozen-objects text as its body; a
// failure writes no part: a library code as it came, or 1001 with the digest's description.
#ifndef WQWEB_RPCS_WQW_FETCH_FROZEN_STATE_RPC_H
#define WQWEB_RPCS_WQW_FETCH_FROZEN_STATE_RPC_H

#include <set>
#include <string>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class SUM_View;

class WQW_FetchFrozenStateRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::fetch_frozen_state_rpc"; }
  void send_response_body() override;

 private:
  // False when an argument was refused (the status says why).
  bool unmarshal_args(SUM_View& view, std::set<std::string>& paths);
  // The frozen-objects text of the view within the folders (all of it for none); throws
  // WebViewStateDigest::Exception.
  static std::string compute_state_text(const SUM_View& view, const std::set<std::string>& paths);
};

#endif  // WQWEB_RPCS_WQW_FETCH_FROZEN_STATE_RPC_H
