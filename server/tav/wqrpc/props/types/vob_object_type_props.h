// The base of the type providers (attribute, branch, element, hyperlink, label and trigger types): the
// properties every type has.
//
//   WQ:has-shared-mastership (82)   asked of the libraries for attribute, hyperlink and label types
//                                   (and kinds 27, 29); false for the others
//   WQ:instance-constraint (93)     none, element, branch or version
//   CTG:vob-type-scope (739)        none, global or local; asked of the libraries for element, branch,
//                                   attribute, hyperlink and label types, none for the others
//
// An answer of the libraries outside these fails with program message 76 or 77 (reason 71).
#ifndef WQRPC_PROPS_VOB_OBJECT_TYPE_PROPS_H
#define WQRPC_PROPS_VOB_OBJECT_TYPE_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class VobObjectTypeProps : public VobObjectProps {
 public:
  VobObjectTypeProps();
  ~VobObjectTypeProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_VobObject get_sum_vob_object() override;
  virtual SUM_NamedObject get_sum_named_object() = 0;
};

}  // namespace WqRpc

#endif
