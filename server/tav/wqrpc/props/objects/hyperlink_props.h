// The provider of a hyperlink (target type 24). Every property first reads the hyperlink's ends; a hyperlink
// whose ends cannot be read fails every property.
//
//   WQ:hlink-from-resource (83), WQ:hlink-from-text (84), WQ:hlink-to-resource (85), WQ:hlink-to-text (86)
//                        an end in a repository this site cannot reach fails with reason 63; a hyperlink
//                        without a to end answers empty values
//   WQ:hlink-type (87)   the hyperlink type as this repository knows it
//   CTG:object-name (578), TEAM:display-name (1061)   the name of its type
//
// 84 and 86 are answered though the supported set does not list them.
#ifndef WQRPC_PROPS_HYPERLINK_PROPS_H
#define WQRPC_PROPS_HYPERLINK_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class HyperlinkProps : public VobObjectProps {
 public:
  explicit HyperlinkProps(const SUM_NamedObject& hyperlink);
  ~HyperlinkProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_VobObject get_sum_vob_object() override;

 private:
  SUM_NamedObject hyperlink_;
};

}  // namespace WqRpc

#endif
