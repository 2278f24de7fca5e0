// The provider of a named hook of a record type (resource type 42): its names and ids alone. Every put is
// refused.
#ifndef ZRRPC_HOOK_PROPS_H
#define ZRRPC_HOOK_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class HookProps : public PropsResource {
 public:
  // Both belong to the session's metadata and outlive the provider.
  HookProps(LoginSession* login_session, const AdEntityDef* entity_def, const AdHookDef* hook_def);
  ~HookProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "HookProps: (name:<record type>/<hook>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  const AdEntityDef* entity_def_;
  const AdHookDef* hook_def_;
};

}  // namespace ZrRpc

#endif
