// "WQW_WQase::recommend_baseline_rpc": sets the recommended baselines of a stream. Arguments: StreamSelector,
// then any number of BaselineSelector lines (none recommends the empty list). The libraries need a view of
// the stream for that: the operation makes a temporary web view on the stream under the user's view
// storage folder, recommends, and removes the view again on every way out once it was made. The problems
// the libraries report through their configuration-change callback are added to the status. No part.
#ifndef WQWEB_RPCS_WQW_RECOMMEND_BASELINE_RPC_H
#define WQWEB_RPCS_WQW_RECOMMEND_BASELINE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_new_config.h"

class WQW_RecommendBaselineRpc : public WQW_AbstractRpc {
 public:
  // Records the object as the process's running recommendation, which the callback reports to.
  WQW_RecommendBaselineRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                           std::ostream* out, WQW_WQase* facade);
  ~WQW_RecommendBaselineRpc() override;
  static const char* rpc_name() { return "WQW_WQase::recommend_baseline_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args(SUM_Stream& stream, SUM_BaselineList& baselines);
  // The libraries' result of the recommendation.
  int recommend_baseline(const SUM_Stream& stream, const SUM_BaselineList& baselines);
  static int new_cfg_callback(const SUM_ConfigChangeEvent& event);
};

#endif  // WQWEB_RPCS_WQW_RECOMMEND_BASELINE_RPC_H
