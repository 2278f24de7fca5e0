/*
 * Answers property fetches for one record type or family. fetch_prop writes the name and id
 * properties through write_schema_names, then switches on the id: lists go out as references built
 * from dbids, flags as booleans, and unknown ids go to PropsResource. supported_props picks one of
 * three static sets, and the family set has to agree with the cases that refuse a family. The
 * session is consulted for the submittable and package-enabled answers.
 */
#include "server/tav/zrrpc/props/schema/record_type_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cwctype>

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr const char16_t* kOxaPackage = u"OxaProcess";

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// An id added here also needs a case in fetch_prop, or it falls through to the base class.
const std::set<int>& full_set() {
  static const std::set<int> props = with_base_props({T::TEAM_DISPLAY_NAME,
                                                      T::CTG_OBJECT_NAME,
                                                      T::TEAMPVT_OBJECT_ID,
                                                      T::TEAMPVT_DBID,
                                                      T::CTG_ACTION_LIST,
                                                      T::CTG_FIELD_DEFINITIONS,
                                                      T::CTG_FORM_LIST,
                                                      T::CTG_NAMED_HOOK_LIST,
                                                      T::CTG_KEY_FIELDS,
                                                      T::CTG_RECTYPE_FAMILY_CHILD_LIST,
                                                      T::CTG_RECORD_STATES,
                                                      T::CTG_RECORD_ROLES,
                                                      T::CTG_CAN_BE_SECURITY_CONTEXT,
                                                      T::CTG_IS_FAMILY,
                                                      T::CTG_IS_SECURITY_CONTEXT,
                                                      T::CTG_IS_STATELESS,
                                                      T::CTG_IS_SUBMITTABLE,
                                                      T::CTG_SUBMIT_FORM,
                                                      T::CTG_MODIFY_FORM,
                                                      T::ZR_IS_OXA_ENABLED});
  return props;
}

// Drops the two form properties that fetch_prop answers with unsupported_property for a family, so
// the advertised set and the answers agree.
const std::set<int>& family_set() {
  static const std::set<int> props = [] {
    std::set<int> p = full_set();
    p.erase(T::CTG_MODIFY_FORM);
    p.erase(T::CTG_SUBMIT_FORM);
    return p;
  }();
  return props;
}

// Holds the same ids as full_set, in a copy of its own.
const std::set<int>& user_or_group_set() {
  static const std::set<int> props = full_set();
  return props;
}

// Keeps the order of the definitions and any duplicates. Each pointer is dereferenced, so the list
// must hold no null.
template <class Def>
std::vector<int> dbids(const std::vector<const Def*>& defs) {
  std::vector<int> ids;
  for (const Def* def : defs) {
    ids.push_back(def->GetDbId());
  }
  return ids;
}

// Compares one UTF-16 unit at a time after checking that the lengths match, so "Defect" equals
// "DEFECT" but not "Defects". The lowering follows the C locale in force, and the halves of a
// surrogate pair are compared separately.
bool same_name_ignoring_case(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (towlower(static_cast<wint_t>(a[i])) != towlower(static_cast<wint_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

RecordTypeProps::RecordTypeProps(LoginSession* login_session, const ZRSmartPtr<ZREntityDef>& entity_def)
    : PropsResource(login_session), entity_def_(entity_def) {}

RecordTypeProps::~RecordTypeProps() = default;

void RecordTypeProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const AdEntityDef* def = entity_def_->GetReal();
  const int dbid = def->GetDbId();
  // Read once here because the family flag is itself a property and also decides the submittable,
  // submit form and modify form answers.
  const bool family = entity_def_->IsFamily();
  // An empty owner name marks the definition as standing alone: the object name is the plain name
  // and the object id the bare dbid, such as "12". The owner dbid of 0 is therefore not written.
  if (write_schema_names(responses, prop_id, Kesh::UString(), 0, from_om_text(entity_def_->GetName()),
                         dbid)) {
    return;
  }
  switch (prop_id) {
    case T::CTG_ACTION_LIST:
      // With no actions the empty list is recorded without asking for the definitions at all.
      if (def->NumActionDefs() < 1) {
        responses.record_empty(T::MPT_RESOURCE_LIST);
      } else {
        write_reference_list(responses, REF_ACTION, dbid, dbids(def->GetActionDefs()));
      }
      break;
    case T::CTG_FIELD_DEFINITIONS:
      write_reference_list(responses, REF_FIELD, dbid, dbids(def->GetFieldDefs(AdEntityDef::kAllFields)));
      break;
    case T::CTG_FORM_LIST: write_reference_list(responses, REF_FORM, dbid, dbids(def->GetFormDefs())); break;
    case T::CTG_NAMED_HOOK_LIST:
      write_reference_list(responses, REF_HOOK, dbid, dbids(def->GetHookDefs()));
      break;
    case T::CTG_KEY_FIELDS:
      write_reference_list(responses, REF_FIELD, dbid, dbids(def->GetUniqueKeyFieldDefs()));
      break;
    case T::CTG_RECTYPE_FAMILY_CHILD_LIST: {
      // Family members are record types in their own right, so each reference carries the member's
      // own dbid first, not that of this family. The wrapper's GetReal supplies the same kind of
      // dbid as the one used for this type.
      ZRSmartPtr<ZREntityDefs> members = entity_def_->GetFamilyMembers();
      std::vector<int> ids;
      for (int i = 0; i < members->GetCount(); ++i) {
        ids.push_back(members->GetItem(i)->GetReal()->GetDbId());
      }
      write_own_reference_list(responses, REF_RECORD_TYPE, ids);
      break;
    }
    case T::CTG_RECORD_STATES: {
      std::vector<Kesh::UString> names;
      // Only type 1 has states to list; other types leave names empty, which write_text_list turns
      // into the empty string list. The stateless property below uses the same test, so the two
      // answers stay consistent.
      if (entity_def_->GetType() == 1) {
        for (const std::u16string& name : entity_def_->GetStateDefNames()) {
          names.push_back(from_om_text(name));
        }
      }
      write_text_list(responses, names, true);
      break;
    }
    // Roles are answered as empty for every record type, without consulting the definition.
    case T::CTG_RECORD_ROLES: responses.record_empty(T::MPT_ENUMERATED_TYPE); break;
    case T::CTG_CAN_BE_SECURITY_CONTEXT: responses.record_bool(entity_def_->CanBeSecurityContext()); break;
    case T::CTG_IS_FAMILY: responses.record_bool(family); break;
    case T::CTG_IS_SECURITY_CONTEXT: responses.record_bool(entity_def_->IsSecurityContext()); break;
    case T::CTG_IS_STATELESS: responses.record_bool(entity_def_->GetType() != 1); break;
    case T::CTG_IS_SUBMITTABLE: {
      bool submittable = false;
      // A family is answered false without asking the session; for other types the session
      // decides, so the answer can depend on who is logged in.
      if (!family) {
        ZRSmartPtr<ZRSession> session = login_session()->session();
        submittable = session->CanSubmit(entity_def_->GetName());
      }
      responses.record_bool(submittable);
      break;
    }
    case T::CTG_SUBMIT_FORM: {
      if (family) {
        responses.unsupported_property();
        break;
      }
      // The form is chosen in steps: the submit action's form, then the record type's default form
      // if there is no submit action or it has no form. If the default is missing too, write_form
      // receives null and records an empty resource.
      const AdActionDef* submit = def->GetSubmitActionDef();
      const AdFormDef* form = submit != nullptr ? submit->LookupActionFormDef() : nullptr;
      write_form(responses, form != nullptr ? form : def->LookupDefaultFormDef());
      break;
    }
    case T::CTG_MODIFY_FORM:
      if (family) {
        responses.unsupported_property();
      } else {
        // No action is consulted here, so a record type with a special submit form still reports
        // its default form for modifying.
        write_form(responses, def->LookupDefaultFormDef());
      }
      break;
    case T::ZR_IS_OXA_ENABLED: responses.record_bool(is_oxa_enabled()); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

void RecordTypeProps::write_form(FetchPropResponses& responses, const AdFormDef* form) const {
  if (form == nullptr) {
    responses.record_empty(T::MPT_RESOURCE);
  } else {
    // The owning dbid is taken from the form's own entity definition, not from this provider's
    // record type.
    responses.record_resource(REF_FORM, form->GetEntityDef()->GetDbId(), form->GetDbId(), 0, 0);
  }
}

// Searches the session's list of record types enabled for the package, comparing names without
// regard to case. The loop condition tests the collection for null before reading its count, so a
// null or empty collection gives false.
bool RecordTypeProps::is_oxa_enabled() const {
  ZRSmartPtr<ZRSession> session = login_session()->session();
  ZRSmartPtr<ZREntityDefs> enabled = session->GetEnabledEntityDefs(kOxaPackage, std::u16string());
  const std::u16string name = entity_def_->GetName();
  for (int i = 0; enabled.get() != nullptr && i < enabled->GetCount(); ++i) {
    if (same_name_ignoring_case(enabled->GetItem(i)->GetName(), name)) {
      return true;
    }
  }
  return false;
}

// Works with a null record type as well, printing NULL for both parts, whereas fetch_prop needs a
// real one.
std::string RecordTypeProps::describe() const {
  std::string object =
      entity_def_.get() != nullptr ? describe_object("ZREntityDef", entity_def_.get()) : "NULL";
  std::string name = entity_def_.get() != nullptr ? utf8_text(from_om_text(entity_def_->GetName())) : "NULL";
  return "RecordTypeProps: (zrobj:" + object + " :: name:" + name + ")";
}

const std::set<int>& RecordTypeProps::supported_props() const {
  const AdEntityDef* def = entity_def_->GetReal();
  // Users and groups are tested before the family flag, so they get their own set whatever that
  // flag says.
  if (def->IsUserType() || def->IsGroupType()) {
    return user_or_group_set();
  }
  return entity_def_->IsFamily() ? family_set() : full_set();
}

}  // namespace ZrRpc
