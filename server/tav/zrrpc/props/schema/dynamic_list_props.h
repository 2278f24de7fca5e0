// The provider of a dynamic choice list (resource type 43): its name, id and current members. Every put is
// refused.
#ifndef ZRRPC_DYNAMIC_LIST_PROPS_H
#define ZRRPC_DYNAMIC_LIST_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class DynamicListProps : public PropsResource {
 public:
  // The list definition belongs to the session's metadata and outlives the provider.
  DynamicListProps(LoginSession* login_session, const AdListDef* list_def);
  ~DynamicListProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "DynamicListProps: (name:<list>)".
  std::string describe() const override;
  // Lists CTG:is-editable, which has no value: a fetch of it answers unsupported.
  const std::set<int>& supported_props() const override;

 private:
  const AdListDef* list_def_;
};

}  // namespace ZrRpc

#endif
