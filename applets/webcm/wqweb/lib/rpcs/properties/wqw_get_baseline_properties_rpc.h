// "WQW_WQase::get_baseline_properties_rpc": one baseline of the Oxa process for the client's property page.
// Arguments: BaselineSelector (any selector the library takes for a baseline), WhichCategories. Categories in
// this order, each when its bit is set; the first one that fails ends the operation:
//   0x01 "BaselineGeneralProperties" (BaselineName, Selector, Kind, ComponentName, Description,
//   PromotionLevel,
//        CreatedOn (the whole 64-bit time), CreatedUser, CreatedGroup, LabelingStatus), then one
//        "PromotionLevel" per promotion level of the baseline's repository
//   0x02 one "BaselineMember" (the one-baseline part) per baseline it depends on
//   0x04 one "BaselineActivity" per activity since its predecessor baseline
//   0x08 "BaselineLockProperties", then "BaselineLockExcUser" per exempt user
//   0x10 "BaselineCustomAttr" per attribute, then "BaselineCustomHlink" per hyperlink
//   0x20 "BaselineMastershipProperties"
//   0x40 one "BaselineStream" per stream founded on it
//
// process_baseline writes one baseline as the one-baseline part (wqw_rpc_marshall.h) for every operation
// that sends baselines; callers walk their lists without stopping at a baseline that fails, which is then
// left out.
#ifndef WQWEB_RPCS_WQW_GET_BASELINE_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_BASELINE_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_GetBaselinePropertiesRpc : public WQW_AbstractRpc {
 public:
  WQW_GetBaselinePropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                               std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::get_baseline_properties_rpc"; }
  void send_response_body() override;

  // The one-baseline part of `baseline` named `part_name`. The status holds the code of the last library
  // call (0 when the part was written, 1055 when the response stream failed); a baseline without promotion
  // level goes with an empty PromotionLevel.
  static void process_baseline(WQW_RpcResponse& response, const SUM_Baseline& baseline, bool is_recommended,
                               const char* part_name, WCM_Status& status);

 private:
  void unmarshal_args();
  void send_baseline_properties();
  void send_general_properties();
  void send_members();
  void send_activities();
  void send_lock_properties();
  void send_custom_properties();
  void send_mastership_properties();
  void send_streams();

  const char* selector_;
  int categories_;
  SUM_Baseline baseline_;
  WQW_WQase::VobObjectInfo object_info_;
};

#endif  // WQWEB_RPCS_WQW_GET_BASELINE_PROPERTIES_RPC_H
