// The provider of a field definition (resource type 35): its names and ids, type, help, choices, hooks, how
// queries may use it, the record types it refers to, and its requiredness outside states. Every put is
// refused.
#ifndef ZRRPC_FIELD_DEFINITION_PROPS_H
#define ZRRPC_FIELD_DEFINITION_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class FieldDefinitionProps : public PropsResource {
 public:
  // The field belongs to the session's metadata and outlives the provider.
  FieldDefinitionProps(LoginSession* login_session, const AdFieldDef* field_def);
  ~FieldDefinitionProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "FieldDefinitionProps: (name:<record type>/<field>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  // The field's choices through a query on its record type; date-times in the reply form.
  void write_choice_list(FetchPropResponses& responses) const;
  bool is_scripted_list() const;

  const AdFieldDef* field_def_;
};

// The FVT: tag of an object-model field type; any other type raises "Unknown field value type".
int field_value_type_tag(int field_type);

}  // namespace ZrRpc

#endif
