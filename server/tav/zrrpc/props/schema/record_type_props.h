// The provider of a record type or family (resource type 31): its names and id, whether it is a family,
// stateless, submittable or a security context, its states, the references of its fields, key fields,
// actions, forms, named hooks and family members, its submit and modify forms, and whether the activity
// package "OxaProcess" is enabled for it. Every put is refused.
#ifndef ZRRPC_RECORD_TYPE_PROPS_H
#define ZRRPC_RECORD_TYPE_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class RecordTypeProps : public PropsResource {
 public:
  // Holds its own reference to the record type for the provider's life.
  RecordTypeProps(LoginSession* login_session, const ZRSmartPtr<ZREntityDef>& entity_def);
  ~RecordTypeProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "RecordTypeProps: (zrobj:<object> :: name:<name>)".
  std::string describe() const override;
  // A family leaves out its submit and modify forms.
  const std::set<int>& supported_props() const override;

 private:
  // The submit action's own form, else the default form; a family has none.
  void write_form(FetchPropResponses& responses, const AdFormDef* form) const;
  bool is_oxa_enabled() const;

  ZRSmartPtr<ZREntityDef> entity_def_;
};

}  // namespace ZrRpc

#endif
