// The provider of an Oxa stream (target type 15), with the component of the target's context (a null
// component without one).
//
//   WQ:activity-list (32), WQ:my-activity-list (149)   its activities; the current user's (the records
//                                   available to it in a change-request enabled stream)
//   WQ:baseline-list (42)           the baselines of its timelines, or of the context component's timeline
//   WQ:foundation-baseline-list (76), WQ:recommended-baseline-list (165), WQ:latest-baseline-list (121)
//   WQ:default-deliver-target (64)  empty MPT:resource for a stream without one
//   WQ:parent-project (153), WQ:parent-stream (154), WQ:substream-list (185), WQ:view-list (211)
//   WQ:is-integration-stream (105), WQ:is-read-only (108)
//   WQ:has-posted-delivery-in-progress (80), WQ:wqstream-posted-delivery-list (183)
//
// Puts: WQ:default-deliver-target (an empty value: none), WQ:recommended-baseline-list (an empty value
// changes nothing), and those of the named object.
#ifndef WQRPC_PROPS_OXA_STREAM_PROPS_H
#define WQRPC_PROPS_OXA_STREAM_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_activity_base_props.h"

namespace WqRpc {

class OxaStreamProps : public OxaActivityBaseProps {
 public:
  OxaStreamProps(const SUM_Stream& stream, const SUM_Component& component);
  ~OxaStreamProps() override;

  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_ActivityBase get_sum_activity_base() override;

 private:
  void fetch_baseline_list(FetchPropResponses& sink);
  void fetch_latest_baselines(FetchPropResponses& sink);
  void fetch_my_activities(FetchPropResponses& sink);
  void fetch_posted_deliveries(FetchPropResponses& sink);
  void fetch_views(FetchPropResponses& sink);

  SUM_Stream stream_;
  SUM_Component component_;
};

}  // namespace WqRpc

#endif
