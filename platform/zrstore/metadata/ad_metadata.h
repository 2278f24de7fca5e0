// The schema of a user database as the metadata layer hands it out: record types and families, states,
// fields, actions, forms, hooks, dynamic lists and replicas. Definitions belong to the session's user
// database: callers borrow them and may keep the pointers while a session of that database lives.
#ifndef ZRSTORE_AD_METADATA_H
#define ZRSTORE_AD_METADATA_H

#include "platform/zrstore/store/name_index.h"

#include <memory>
#include <string>
#include <vector>

namespace zrstore {
class UserDatabase;
class SchemaLoader;
}  // namespace zrstore

class AdEntityDef;
class AdFieldPath;
class AdFormDef;
class AdHookDef;
class AdListDef;

// What every definition has: its name and its id in the user database.
class AdNamedDef {
 public:
  const std::u16string& GetName() const { return name_; }
  int GetDbId() const { return dbid_; }

 private:
  friend class zrstore::SchemaLoader;
  std::u16string name_;
  int dbid_ = 0;
};

// A definition that belongs to one record type.
class AdEntityPartDef : public AdNamedDef {
 public:
  const AdEntityDef* GetEntityDef() const { return entity_def_; }

 private:
  friend class zrstore::SchemaLoader;
  const AdEntityDef* entity_def_ = nullptr;
};

class AdStateDef : public AdNamedDef {};

class AdFieldDef : public AdEntityPartDef {
 public:
  const std::u16string& GetDbName() const { return db_name_; }
  // One of zr_field_type (1 to 14).
  int GetFieldType() const { return type_; }
  // The record type that reference, reference-list and attachment fields lead to; null for others.
  const AdEntityDef* GetReferenceEntityDef() const { return reference_; }
  int GetMaxLength() const { return max_length_; }
  // Requiredness outside any state (zr_requiredness), the behaviour of stateless records.
  int GetRequiredness() const { return requiredness_; }
  // Requiredness in the named state; the stateless behaviour when the state sets none.
  int GetRequiredness(const std::u16string& state) const;
  const AdListDef* GetChoiceList() const { return choice_list_; }
  bool IsSystemOwned() const { return system_; }
  // The role of a field of a system record type (the history's 25 record dbid, 26 record type dbid, 28
  // time, 29 action name); 0 for every other field.
  int GetSystemRole() const { return system_role_; }
  bool IsUniqueKey() const { return unique_key_; }
  const std::u16string& GetHelpText() const { return help_; }
  const std::u16string& GetDescription() const { return help_; }

  // Choices: whether a choice list is defined (a list or a choice-list hook), 1 closed or 2 open, and 1
  // worked out once or 2 at each access.
  bool IsChoiceListDefined() const;
  int GetChoiceType() const { return open_choices_ ? 2 : 1; }
  int GetChoiceCalc() const { return choice_calc_; }
  const AdListDef* LookupChoiceListDef() const { return choice_list_; }
  // Hook types of a field: 3 works out the choices, 4 runs when the value changed, 5 validates.
  static constexpr int kChoiceListHook = 3;
  static constexpr int kValueChangedHook = 4;
  static constexpr int kValidationHook = 5;
  // The field's hook of that type, or null.
  const AdHookDef* LookupHookDef(int hook_type) const;
  // A reference field to a record type that is a security context can make its records one.
  bool CanBeSecurityContext() const;
  bool IsSecurityContext() const;
  // A reference list that mirrors a reference field of the referenced type, and that field.
  bool IsBackpointer() const { return back_reference_ != nullptr; }
  const AdFieldDef* GetReferenceFieldDef() const { return back_reference_; }
  // The name as a shared text: a field-info object keeps it beyond the definition's life without a copy.
  const std::shared_ptr<const std::u16string>& GetSharedName() const;

 private:
  friend class zrstore::SchemaLoader;
  // Makes the shared copies of the name, once it is set.
  void ShareName();
  // Copies of the name, each with its own count on a cache line of its own; a thread always takes the
  // same one. Sessions on many processors read the fields of the same definitions at once, and one shared
  // count would pass its cache line between them on every field-info object made and dropped.
  static constexpr size_t kSharedNameCopies = 16;
  std::shared_ptr<const std::u16string> shared_names_[kSharedNameCopies];  // each equal to GetName()
  bool open_choices_ = false;
  int system_role_ = 0;
  int choice_calc_ = 1;
  const AdFieldDef* back_reference_ = nullptr;
  std::u16string db_name_;
  int type_ = 0;
  const AdEntityDef* reference_ = nullptr;
  int max_length_ = 0;
  int requiredness_ = 2;
  std::vector<std::pair<std::u16string, int>> state_requiredness_;
  const AdListDef* choice_list_ = nullptr;
  bool system_ = false;
  bool unique_key_ = false;
  std::u16string help_;
};

class AdActionDef : public AdEntityPartDef {
 public:
  // One of zr_action_type (1 to 10).
  int GetType() const { return type_; }
  const std::vector<std::u16string>& GetSourceStateNames() const { return from_; }
  // Empty when the action leaves the state as it is.
  const std::u16string& GetDestStateName() const { return to_; }
  bool IsReservedForSystemUseOnly() const { return system_only_; }
  // Database ids of the groups allowed to run it; empty when everyone may.
  const std::vector<int>& GetAccessGroupIds() const { return groups_; }
  const std::u16string& GetDescription() const { return help_; }

  // Actions that move a record of a stateful type into a state: submit, change-state, duplicate,
  // unduplicate and import.
  bool IsLegalToHaveDestStateDef() const;
  const AdStateDef* LookupDestStateDef() const;
  // Actions that start from states: those of a stateful type other than submit and import.
  bool IsLegalToHaveSourceStateDefs() const;
  bool HasSourceStateDefs() const { return !from_.empty(); }
  // The source states in the record type's order; the argument is accepted for the callers' sake.
  std::vector<const AdStateDef*> GetSourceStateDefs(int) const;
  // The form the action names itself, or null.
  const AdFormDef* LookupActionFormDef() const { return form_; }

 private:
  friend class zrstore::SchemaLoader;
  std::u16string help_;
  const AdFormDef* form_ = nullptr;
  int type_ = 0;
  std::vector<std::u16string> from_;
  std::u16string to_;
  bool system_only_ = false;
  std::vector<int> groups_;
};

class AdFormDef : public AdEntityPartDef {
 public:
  // One of zr_form_type.
  int GetType() const { return type_; }
  const std::u16string& GetLayout() const { return layout_; }

 private:
  friend class zrstore::SchemaLoader;
  int type_ = 0;
  std::u16string layout_;
};

// A hook: when it runs (zr_hook_trigger) and which built-in behaviour it runs (zr_hook_behavior).
class AdHookDef : public AdEntityPartDef {
 public:
  int GetTrigger() const { return trigger_; }
  int GetBehavior() const { return behavior_; }
  // The field a field hook watches, the action an action hook belongs to; null otherwise.
  const AdFieldDef* GetFieldDef() const { return field_; }
  const AdActionDef* GetActionDef() const { return action_; }
  // The field the behaviour works on; null for behaviours that need none.
  const AdFieldDef* GetTargetFieldDef() const { return target_; }
  const std::u16string& GetArgument() const { return argument_; }
  // Script languages the hook is recorded in. This store runs only the built-in behaviours; the languages
  // are data that clients are told about.
  const std::vector<int>& GetHookLanguages() const { return languages_; }

 private:
  friend class zrstore::SchemaLoader;
  std::vector<int> languages_;
  int trigger_ = 0;
  int behavior_ = 0;
  const AdFieldDef* field_ = nullptr;
  const AdActionDef* action_ = nullptr;
  const AdFieldDef* target_ = nullptr;
  std::u16string argument_;
};

// A dynamic choice list; its values change and are read through the session (GetListValues).
class AdListDef : public AdNamedDef {};

class AdEntityDef : public AdNamedDef {
 public:
  const std::u16string& GetDbName() const { return db_name_; }
  // zr_entity_kind: 1 stateful, 2 stateless. A family answers 2.
  int GetType() const { return type_; }
  bool IsFamily() const { return family_; }
  bool IsSubmittable() const { return submittable_; }
  bool IsSecurityContext() const { return security_context_; }
  // Members of a family in their order; empty for a record type.
  const std::vector<const AdEntityDef*>& GetFamilyMembers() const { return members_; }
  const std::vector<const AdStateDef*>& GetStateDefs() const { return states_; }
  std::vector<std::u16string> GetStateDefNames() const;
  const AdStateDef* LookupStateDef(const std::u16string& name) const;

  // Look-ups by name answer null when there is no such definition.
  const AdFieldDef* LookupFieldDef(const std::u16string& name) const;
  const AdActionDef* LookupActionDef(const std::u16string& name) const;
  // The first action of the given type (zr_action_type), or null.
  const AdActionDef* LookupActionDef(int action_type) const;
  const AdFormDef* LookupFormDef(const std::u16string& name) const;
  const AdHookDef* LookupHookDef(const std::u16string& name) const;

  // Filters of GetFieldDefs.
  static constexpr int kAllFields = 0;
  static constexpr int kUserFields = 1;  // without the system-owned fields
  std::vector<const AdFieldDef*> GetFieldDefs(int filter = kAllFields) const;
  const std::vector<const AdActionDef*>& GetActionDefs() const { return actions_; }
  const std::vector<const AdFormDef*>& GetFormDefs() const { return forms_; }
  const std::vector<const AdHookDef*>& GetHookDefs() const { return hooks_; }
  std::vector<const AdFieldDef*> GetUniqueKeyFieldDefs() const;
  // Database ids of the groups whose members see its records; empty when everyone does.
  const std::vector<int>& GetAccessGroupIds() const { return groups_; }
  // Names of the packages applied to it.
  const std::vector<std::u16string>& GetPackageNames() const { return packages_; }

  int NumActionDefs() const { return static_cast<int>(actions_.size()); }
  // The first action of type submit, or null.
  const AdActionDef* GetSubmitActionDef() const;
  // The first form of the record kind, else the first form, or null.
  const AdFormDef* LookupDefaultFormDef() const;
  // Whether its records may serve as a security context: a stateless record type that is not a family.
  bool CanBeSecurityContext() const { return !family_ && type_ == 2; }
  // The path of dotted field names from this record type through reference fields; null when a step names
  // no field of its record type. A family's paths start in its first member. The second argument is accepted
  // for the callers' sake.
  std::shared_ptr<AdFieldPath> GetFieldPath(const std::u16string& field_path, int) const;
  // 0 for the record types of the schema; the kind of a system record type (5 history).
  int GetSystemKind() const { return system_kind_; }
  // The field of a system record type that plays the role (AdFieldDef::GetSystemRole); null when none does.
  const AdFieldDef* GetSystemFieldDef(int role) const;
  // Users and groups live in the installation here, never as record types.
  bool IsUserType() const { return false; }
  bool IsGroupType() const { return false; }

 private:
  friend class zrstore::SchemaLoader;
  friend class zrstore::UserDatabase;
  std::u16string db_name_;
  int type_ = 1;
  bool family_ = false;
  bool submittable_ = true;
  bool security_context_ = false;
  int system_kind_ = 0;
  std::vector<const AdEntityDef*> members_;
  std::vector<const AdStateDef*> states_;
  std::vector<const AdFieldDef*> fields_;
  zrstore::NameIndex field_names_;  // over fields_, built once they are loaded
  std::vector<const AdActionDef*> actions_;
  std::vector<const AdFormDef*> forms_;
  std::vector<const AdHookDef*> hooks_;
  std::vector<int> groups_;
  std::vector<std::u16string> packages_;
  const zrstore::UserDatabase* owner_ = nullptr;
};

class AdReplica {
 public:
  const std::u16string& GetName() const { return name_; }
  const std::u16string& GetDisplayName() const { return name_; }
  int GetDbId() const { return dbid_; }
  const std::u16string& GetHost() const { return host_; }
  AdReplica(int dbid, std::u16string name, std::u16string host)
      : name_(std::move(name)), dbid_(dbid), host_(std::move(host)) {}

 private:
  std::u16string name_;
  int dbid_;
  std::u16string host_;
};

namespace zrstore {

// The first definition of the given name, or null.
template <class Def>
const Def* find_named(const std::vector<const Def*>& defs, const std::u16string& name) {
  for (const Def* def : defs)
    if (same_name(def->GetName(), name)) return def;
  return nullptr;
}

}  // namespace zrstore

#endif  // ZRSTORE_AD_METADATA_H
