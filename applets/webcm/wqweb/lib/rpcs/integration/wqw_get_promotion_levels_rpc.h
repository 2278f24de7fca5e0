// "WQW_WQase::get_promotion_levels_rpc": the promotion levels of a project repository. Argument: VobUuid (the
// text of the repository's replica object id). Reply: one "PromotionLevel" per level, lowest first, with
// PromotionLevel (its text), PromotionLevelIndex (0-based) and PromotionLevelIsDefault ("1" for the
// repository's default level). Failures are printed as errors ("wqw_rpcs" 150, 164).
#ifndef WQWEB_RPCS_WQW_GET_PROMOTION_LEVELS_RPC_H
#define WQWEB_RPCS_WQW_GET_PROMOTION_LEVELS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_plevel.h"

class WQW_GetPromotionLevelsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_promotion_levels_rpc"; }
  void send_response_body() override;

 private:
  bool unmarshal_args(SUM_Vob& vob);
  bool get_promotion_levels(const SUM_Vob& vob, SUM_PLevelList& levels, SUM_PLevel& default_level);
  void send_promotion_levels(const SUM_PLevelList& levels, const SUM_PLevel& default_level);
};

#endif  // WQWEB_RPCS_WQW_GET_PROMOTION_LEVELS_RPC_H
