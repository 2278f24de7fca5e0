// "WQW_WQase::enumerate_baselines_rpc": baselines of a stream for the client's baseline pickers, all as
// one-baseline parts. Arguments: StreamSelector; ComponentSelector, FoundationBaselineSelector,
// LatestBaselineSelector, RecommendedBaselineSelector (each optional; empty means none); PromotionLevel
// (empty: the repository's default level); WhichBaselines. Sets in this order, each when its bit is set:
//   0x1 "StreamAllBaseline": as the stream properties' all-baselines category
//   0x2 "StreamFoundationBaseline" (recommended): the stream's foundation; an incomplete list is 1001
//   0x4 "StreamRecommendedBaseline" (recommended): the stream's recommended baselines
//   0x8 "StreamLatestBaseline": per baseline of the stream's recommended foundation (its own foundation when
//       that is empty), the latest baseline of its component at the promotion level or a higher one
// then the members of the named foundation, latest and recommended baselines, under those part names, not
// recommended. The first set that fails ends the listing.
#ifndef WQWEB_RPCS_WQW_ENUMERATE_BASELINES_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_BASELINES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/sum_plevel.h"

class WQW_EnumerateBaselinesRpc : public WQW_AbstractRpc {
 public:
  WQW_EnumerateBaselinesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                            std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::enumerate_baselines_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void sendBaselines();
  void sendAllBaselines();
  void sendFoundationBaselines();
  void sendRecommendedBaselines();
  void sendLatestBaselines();
  void sendDependencies(const SUM_Baseline& baseline, const char* part_name);

  SUM_Stream stream_;
  SUM_Component component_;
  SUM_Baseline foundation_baseline_;
  SUM_Baseline latest_baseline_;
  SUM_Baseline recommended_baseline_;
  SUM_PLevel level_;
  int which_;
  SUM_String component_selector_;
  SUM_String foundation_selector_;
  SUM_String latest_selector_;
  SUM_String recommended_selector_;
  SUM_String stream_selector_;
  SUM_String level_text_;
};

#endif  // WQWEB_RPCS_WQW_ENUMERATE_BASELINES_RPC_H
