/*
 * Answers questions about a record type by scanning its lists of states, fields, actions, forms
 * and hooks. Look-ups by name go through find_named, and the remaining ones walk a list in its
 * stored order, which their results keep. The pointers handed out are the ones the lists hold; no
 * definition is copied.
 */
#include "platform/zrstore/ad_metadata.h"

using zrstore::find_named;

// The first entry for the state decides; a state without an entry falls back to the field's
// general requiredness.
int AdFieldDef::GetRequiredness(const std::u16string& state) const {
  for (const auto& entry : state_requiredness_)
    if (entry.first == state) return entry.second;
  return requiredness_;
}

std::vector<std::u16string> AdEntityDef::GetStateDefNames() const {
  std::vector<std::u16string> names;
  for (const AdStateDef* state : states_) names.push_back(state->GetName());
  return names;
}

const AdStateDef* AdEntityDef::LookupStateDef(const std::u16string& name) const {
  return find_named(states_, name);
}

const AdFieldDef* AdEntityDef::LookupFieldDef(const std::u16string& name) const {
  return find_named(fields_, name);
}

const AdActionDef* AdEntityDef::LookupActionDef(const std::u16string& name) const {
  return find_named(actions_, name);
}

// Several actions can share a type, in which case the first in list order is returned; null means
// that none has it.
const AdActionDef* AdEntityDef::LookupActionDef(int action_type) const {
  for (const AdActionDef* action : actions_)
    if (action->GetType() == action_type) return action;
  return nullptr;
}

const AdFormDef* AdEntityDef::LookupFormDef(const std::u16string& name) const {
  return find_named(forms_, name);
}

const AdHookDef* AdEntityDef::LookupHookDef(const std::u16string& name) const {
  return find_named(hooks_, name);
}

// Only kUserFields leaves out system-owned fields; any other filter value returns the full list.
std::vector<const AdFieldDef*> AdEntityDef::GetFieldDefs(int filter) const {
  std::vector<const AdFieldDef*> out;
  for (const AdFieldDef* field : fields_)
    if (filter != kUserFields || !field->IsSystemOwned()) out.push_back(field);
  return out;
}

std::vector<const AdFieldDef*> AdEntityDef::GetUniqueKeyFieldDefs() const {
  std::vector<const AdFieldDef*> out;
  for (const AdFieldDef* field : fields_)
    if (field->IsUniqueKey()) out.push_back(field);
  return out;
}
