// "WQW_WQase::get_stream_properties_rpc": one stream of the Oxa process for the client's property page.
// Arguments: StreamSelector, ComponentSelector (optional; empty means none), WhichCategories. Categories in
// this order, each when its bit is set; the first one that fails ends the operation:
//   0x001 "StreamGeneralProperties": StreamName, Selector, Description, ProjectName, DeliverToStream (empty
//         without a default deliver target), DeliverInProgress, RebaseInProgress, BaselineNameTemplate,
//         CreatedOn (64-bit), CreatedUser, CreatedGroup
//   0x002 "StreamAllBaseline" (one-baseline parts): every timeline's baselines, or with a component its
//         stream's baseline, then the component's timeline; only the component's recommended baseline is
//         marked recommended
//   0x004 "StreamViews" (Tag, Uuid) per view of the stream whose tag can be read
//   0x008 "StreamFoundationBaseline" and 0x010 "StreamRecommendedBaseline" (recommended)
//   0x020 "StreamLockProperties", "StreamLockExcUser"; 0x040 "StreamCustomAttribute", "StreamCustomHlink"
//   0x080 "StreamMastershipProperties"; 0x100 "StreamActivities"
//   0x200 "StreamComponent" (ComponentName, ComponentRepUuid, ComponentDbid)
//   0x400 "StreamLatestBaseline"
// An incomplete foundation or component list is 1001 (the component list with "wqw_rpcs" 131).
//
// send_all_baselines is the all-baselines category, which the baseline enumeration sends too.
#ifndef WQWEB_RPCS_WQW_GET_STREAM_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_STREAM_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_GetStreamPropertiesRpc : public WQW_AbstractRpc {
 public:
  WQW_GetStreamPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                             std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::get_stream_properties_rpc"; }
  void send_response_body() override;

  // The baselines of the stream's timelines, or (a component given) the stream's baseline of the component
  // followed by the component's timeline on the stream, as "StreamAllBaseline" parts.
  static void send_all_baselines(WQW_RpcResponse& response, const SUM_Stream& stream,
                                 const SUM_Component& component, WCM_Status& status);
  // Every baseline of the timeline as a one-baseline part, the recommended one (when not null) marked.
  static void process_timeline(WQW_RpcResponse& response, const SUM_Timeline& timeline,
                               const SUM_Baseline& recommended, const char* part_name, WCM_Status& status);

 private:
  void unmarshal_args();
  void send_stream_properties();
  void send_general_properties();
  void send_all_baselines();
  void send_views();
  void send_foundation_baselines();
  void sendRecommendedBaselines();
  void send_lock_properties();
  void send_custom_properties();
  void send_mastership_properties();
  void send_activities();
  void send_components();
  void send_latest_baselines();
  // The stream's object information, resolved on first use.
  bool object_info(WQW_WQase::VobObjectInfo*& info);

  SUM_Stream stream_;
  SUM_Component component_;
  int categories_;
  SUM_String stream_selector_;
  SUM_String component_selector_;
  WQW_WQase::VobObjectInfo object_info_;
  bool object_info_read_;
};

#endif  // WQWEB_RPCS_WQW_GET_STREAM_PROPERTIES_RPC_H
