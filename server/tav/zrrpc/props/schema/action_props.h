// The provider of an action of a record type (resource type 40): its names and ids, type, destination
// state, form, help and source states. Every put is refused.
#ifndef ZRRPC_ACTION_PROPS_H
#define ZRRPC_ACTION_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class ActionProps : public PropsResource {
 public:
  // The action belongs to the session's metadata and outlives the provider.
  ActionProps(LoginSession* login_session, const AdActionDef* action_def);
  ~ActionProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "ActionProps: (name:<record type>/<action>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  const AdActionDef* action_def_;
};

}  // namespace ZrRpc

#endif
