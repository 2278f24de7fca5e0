// The provider of an Oxa baseline (target type 8).
//
//   WQ:baseline-stream (44, empty for a baseline of a component's main timeline), WQ:component (58)
//   WQ:is-import (102), WQ:is-initial (103), WQ:subbaseline-list (184)
//   WQ:labeling-status (113)   not-labeled (117), incrementally-labeled (115), fully-labeled (114),
//                              is-initial (116), no-versions-to-label (118)
//   WQ:promotion-level (164)   the level's name
//
// Puts: WQ:promotion-level (a level the baseline's repository knows), and those of the repository object.
#ifndef WQRPC_PROPS_OXA_BASELINE_PROPS_H
#define WQRPC_PROPS_OXA_BASELINE_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_named_object_props.h"

namespace WqRpc {

class OxaBaselineProps : public OxaNamedObjectProps {
 public:
  explicit OxaBaselineProps(const SUM_Baseline& baseline);
  ~OxaBaselineProps() override;

  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_Baseline baseline_;
};

}  // namespace WqRpc

#endif
