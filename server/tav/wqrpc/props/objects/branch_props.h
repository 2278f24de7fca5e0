// The provider of a branch (target type 50; an empty branch when the target's object is no branch, whose
// properties then fail in the libraries).
//
//   CTG:object-name (578), TEAM:display-name (1061)   the branch's path ("/trunk/dev")
//   WQ:branch-type (1137)                              its branch type
#ifndef WQRPC_PROPS_BRANCH_PROPS_H
#define WQRPC_PROPS_BRANCH_PROPS_H

#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class BranchProps : public VobObjectProps {
 public:
  explicit BranchProps(const SUM_Branch& branch);
  ~BranchProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_VobObject get_sum_vob_object() override;

 private:
  SUM_Branch branch_;
};

}  // namespace WqRpc

#endif
