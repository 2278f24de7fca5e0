/*
 * Turns a repository's object id text into one reply part per promotion level. Argument reading,
 * the library queries and the sending of parts run in that order, and a step starts only when the
 * one before it succeeded. The request's status is shared by all of them: a step that fails leaves
 * its code there, and no part is sent.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_promotion_levels_rpc.h"

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

const char k_class[] = "WQW_GetPromotionLevelsRpc";
// wqw_rpcs texts.
enum { k_rpcs_levels = 150, k_rpcs_default_level = 164 };

}  // namespace

void WQW_GetPromotionLevelsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  SUM_Vob vob;
  SUM_PLevelList levels;
  SUM_PLevel default_level;
  if (unmarshal_args(vob) && get_promotion_levels(vob, levels, default_level)) {
    send_promotion_levels(levels, default_level);
  }
}

bool WQW_GetPromotionLevelsRpc::unmarshal_args(SUM_Vob& vob) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* text = args.text("VobUuid");
  if (!args.ok()) return false;
  tbs_oid_t oid;
  // The && stops at a text that does not parse, so `oid` is not used before it has a value and the
  // parser's code stays in the status.
  return status()->set_status(tbs_str_to_oid(text, &oid)) &&
         status()->set_status(SUM_Vob::construct_from_oid(oid, 1, vob));
}

bool WQW_GetPromotionLevelsRpc::get_promotion_levels(const SUM_Vob& vob, SUM_PLevelList& levels,
                                                     SUM_PLevel& default_level) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_promotion_levels");
  if (!status()->set_status(SUM_PLevel::get_plevels(vob, levels))) {
    imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_rpcs_levels);
    return false;
  }
  // The default level is needed to mark the list, so failing to read it fails the request even
  // though the levels are already at hand.
  if (!status()->set_status(SUM_PLevel::get_def_plevel(vob, default_level))) {
    imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_rpcs_default_level);
    return false;
  }
  return true;
}

void WQW_GetPromotionLevelsRpc::send_promotion_levels(const SUM_PLevelList& levels,
                                                      const SUM_PLevel& default_level) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_promotion_levels");
  // The place in the library's list becomes the index: three levels give 0, 1 and 2. An empty list
  // sends no part and leaves the status good.
  for (int i = 0; i < levels.count(); ++i) {
    WQW_ResultPart part("PromotionLevel");
    part.add_header("PromotionLevel", levels.at(i).string());
    part.add_header_int("PromotionLevelIndex", i);
    part.add_header("PromotionLevelIsDefault", levels.at(i) == default_level ? "1" : "0");
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
}
