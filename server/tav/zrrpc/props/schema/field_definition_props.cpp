/*
 * Answers property fetches for one field definition of a record type. Names and ids are handled by
 * write_schema_names; the other properties are computed in a switch from the field definition, its
 * record type and, for choices and filter legality, the session. Unknown ids fall through to
 * PropsResource. Many cases depend on the numeric field type, whose meaning is given by the table
 * in field_value_type_tag. Properties that do not apply to a field are recorded as empty with
 * their type, which differs from answering false or zero.
 */
#include "server/tav/zrrpc/props/schema/field_definition_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

}  // namespace

// Position in the table is the field type minus 1: 1 is a short string, 4 a date-time, 5 a
// reference and 14 a float. The type numbers compared elsewhere in these methods follow the same
// numbering, so entries must not be reordered.
int field_value_type_tag(int field_type) {
  static const int tags[] = {
      T::FVT_SHORT_STRING,   T::FVT_MULTILINE_STRING, T::FVT_INT,         T::FVT_DATE_TIME, T::FVT_REFERENCE,
      T::FVT_REFERENCE_LIST, T::FVT_ATTACHMENT_LIST,  T::FVT_ID,          T::FVT_STATE,     T::FVT_JOURNAL,
      T::FVT_DBID,           T::FVT_STATETYPE,        T::FVT_RECORD_TYPE, T::FVT_FLOAT};
  // Guards the index on both sides, since 0 would give -1 and 15 would give 14, one past the last
  // entry.
  if (field_type < 1 || field_type > 14) {
    raise_internal_error(utext("Unknown field value type"), nullptr);
  }
  return tags[field_type - 1];
}

FieldDefinitionProps::FieldDefinitionProps(LoginSession* login_session, const AdFieldDef* field_def)
    : PropsResource(login_session), field_def_(field_def) {}

FieldDefinitionProps::~FieldDefinitionProps() = default;

void FieldDefinitionProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const AdEntityDef* owner = field_def_->GetEntityDef();
  // The record type's name and id go in along with the field's own. Once this returns true the
  // property is done and the switch must not see it.
  if (write_schema_names(responses, prop_id, from_om_text(owner->GetName()), owner->GetDbId(),
                         from_om_text(field_def_->GetName()), field_def_->GetDbId())) {
    return;
  }
  const int type = field_def_->GetFieldType();
  switch (prop_id) {
    case T::CTG_PARENT_RECORD_TYPE:
      responses.record_resource(REF_RECORD_TYPE, owner->GetDbId(), 0, 0, 0);
      break;
    case T::ZR_DB_NAME: responses.record_cstring(from_om_text(field_def_->GetDbName())); break;
    case T::CTG_HELP_TEXT:
    case T::TEAM_COMMENT: responses.record_cstring(from_om_text(field_def_->GetDescription())); break;
    case T::CTG_VALUE_TYPE: responses.record_enum(field_value_type_tag(type)); break;
    case T::CTG_CALCULATE_LIST_EACH_ACCESS:
      // Without a choice list the question has no answer, so the reply is an empty boolean and not
      // false. With one, only the calculation mode 2 counts as recalculating on each access.
      if (field_def_->IsChoiceListDefined()) {
        responses.record_bool(field_def_->GetChoiceCalc() == 2);
      } else {
        responses.record_empty(T::MPT_BOOL);
      }
      break;
    case T::CTG_CAN_BE_SECURITY_CONTEXT: responses.record_bool(field_def_->CanBeSecurityContext()); break;
    case T::CTG_CHOICE_LIST: write_choice_list(responses); break;
    case T::CTG_DYNAMIC_CHOICE_LIST:
      // Set only when the field takes its choices from a list definition. The reference carries
      // the list's id alone, with no record type id.
      if (const AdListDef* list = field_def_->LookupChoiceListDef()) {
        responses.record_resource(REF_DYNAMIC_LIST, list->GetDbId(), 0, 0, 0);
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      break;
    // No role is looked up: the reply is an empty enumerated value whatever the field is.
    case T::CTG_FIELD_ROLE: responses.record_empty(T::MPT_ENUMERATED_TYPE); break;
    // Unlike the calculation property, this does not ask first whether a choice list is defined; a
    // choice type other than 2 simply answers false.
    case T::CTG_HAS_OPEN_CHOICE_LIST: responses.record_bool(field_def_->GetChoiceType() == 2); break;
    case T::CTG_HAS_VALIDATION_HOOK:
      // Only the presence of the hook is reported, not its language or content.
      responses.record_bool(field_def_->LookupHookDef(AdFieldDef::kValidationHook) != nullptr);
      break;
    case T::CTG_HAS_VALUE_CHANGED_HOOK:
      responses.record_bool(field_def_->LookupHookDef(AdFieldDef::kValueChangedHook) != nullptr);
      break;
    case T::CTG_IS_AVAILABLE_FOR_QUERIES: {
      AdFieldPathPtr path = owner->GetFieldPath(field_def_->GetName(), 0);
      // The path lookup may give null; testing it first avoids the dereference and turns a missing
      // path into false.
      responses.record_bool(path && path->IsAvailableForQueries());
      break;
    }
    case T::CTG_IS_LEGAL_FOR_QUERY:
      responses.record_bool(AdIsFieldPathLegalForQuery(owner->GetFieldPath(field_def_->GetName(), 0)));
      break;
    case T::CTG_IS_LEGAL_FOR_QUERY_FILTER:
      responses.record_bool(AdIsFieldPathLegalForFilter(login_session()->ad_session(),
                                                        owner->GetFieldPath(field_def_->GetName(), 0)));
      break;
    case T::CTG_IS_SECURITY_CONTEXT: responses.record_bool(field_def_->IsSecurityContext()); break;
    case T::CTG_IS_SYSTEM_OWNED: responses.record_bool(field_def_->IsSystemOwned()); break;
    case T::CTG_MAXIMUM_STRING_LENGTH:
      // Only short strings (type 1) report a length. A multiline string (type 2) gets an empty
      // integer, like any non-string field.
      if (type == 1) {
        responses.record_int(field_def_->GetMaxLength());
      } else {
        responses.record_empty(T::MPT_INTEGER);
      }
      break;
    case T::CTG_REFERENCED_RECORD_TYPE: {
      // By the type table these are references (5), reference lists (6), attachment lists (7) and
      // journals (10). Other types are not asked for a target and answer an empty resource, as
      // does one of these four when its target is null.
      const bool refers = type == 5 || type == 6 || type == 7 || type == 10;
      const AdEntityDef* target = refers ? field_def_->GetReferenceEntityDef() : nullptr;
      if (target != nullptr) {
        responses.record_resource(REF_RECORD_TYPE, target->GetDbId(), 0, 0, 0);
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      break;
    }
    case T::CTG_REFERENCING_FIELD:
      // For a back pointer the reply is the field on the other side. Its record type id is taken
      // from that field's own record type, not from the owner of this one.
      if (field_def_->IsBackpointer()) {
        const AdFieldDef* field = field_def_->GetReferenceFieldDef();
        responses.record_resource(REF_FIELD, field->GetEntityDef()->GetDbId(), field->GetDbId(), 0, 0);
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      break;
    case T::CTG_SCRIPTED_LIST: responses.record_bool(is_scripted_list()); break;
    case T::CTG_STATELESS_BEHAVIOR: {
      // Requiredness counts from 1, so 1 is mandatory, 2 optional and 3 read-only. The range test
      // below keeps the index within these three entries.
      static const int tags[] = {T::CTG_MANDATORY, T::CTG_OPTIONAL, T::CTG_READONLY};
      const int requiredness = field_def_->GetRequiredness();
      // A stateful type's fields behave by state; a requiredness outside the three has no tag either.
      if (owner->GetType() == 1 || requiredness < 1 || requiredness > 3) {
        responses.record_empty(T::MPT_ENUMERATED_TYPE);
      } else {
        responses.record_enum(tags[requiredness - 1]);
      }
      break;
    }
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

// Builds a throwaway query on the owning record type, adds the field by its path text and asks the
// query for the choices of that path. A field without a path skips the query and writes an empty
// list, so the property is answered either way.
void FieldDefinitionProps::write_choice_list(FetchPropResponses& responses) const {
  const AdEntityDef* owner = field_def_->GetEntityDef();
  AdFieldPathPtr path = owner->GetFieldPath(field_def_->GetName(), 0);
  std::vector<Kesh::UString> values;
  if (path) {
    ZRSmartPtr<ZRSession> session = login_session()->session();
    ZRSmartPtr<ZRQueryDef> query = session->BuildQuery(owner->GetName());
    query->BuildField(path->GetText());
    for (const std::u16string& value : query->GetChoiceListByFieldPath(path->GetText())) {
      // Type 4 is a date-time, whose choices are converted from the stored form to ISO; choices of
      // other types are passed on as text unchanged.
      values.push_back(field_def_->GetFieldType() == 4 ? core_to_iso_datetime(from_om_text(value), false)
                                                       : from_om_text(value));
    }
  }
  write_text_list(responses, values, false);
}

// True only if three things hold: a choice list is defined, a choice list hook exists, and that
// hook has a script in language 1 or 5. The null test has to come before the languages are read.
bool FieldDefinitionProps::is_scripted_list() const {
  if (!field_def_->IsChoiceListDefined()) {
    return false;
  }
  const AdHookDef* hook = field_def_->LookupHookDef(AdFieldDef::kChoiceListHook);
  if (hook == nullptr) {
    return false;
  }
  const std::vector<int>& languages = hook->GetHookLanguages();
  // One matching language is enough: {2, 5} gives true, {2} gives false, and so does an empty
  // list.
  return std::any_of(languages.begin(), languages.end(),
                     [](int language) { return language == 1 || language == 5; });
}

std::string FieldDefinitionProps::describe() const {
  // Copes with a null definition so that a description can still be produced; fetch_prop, by
  // contrast, needs a real one.
  if (field_def_ == nullptr) {
    return "FieldDefinitionProps: (name:NULL/NULL)";
  }
  return "FieldDefinitionProps: (name:" + om_utf8(field_def_->GetEntityDef()->GetName()) + "/" +
         om_utf8(field_def_->GetName()) + ")";
}

const std::set<int>& FieldDefinitionProps::supported_props() const {
  // Built on the first call and then shared by all providers of this class, which works because
  // the set does not depend on the field. It includes CTG_FIELD_ROLE although its value is empty.
  static const std::set<int> props = with_base_props({T::TEAM_DISPLAY_NAME,
                                                      T::CTG_OBJECT_NAME,
                                                      T::TEAMPVT_OBJECT_ID,
                                                      T::TEAMPVT_DBID,
                                                      T::CTG_PARENT_RECORD_TYPE,
                                                      T::ZR_DB_NAME,
                                                      T::CTG_HELP_TEXT,
                                                      T::TEAM_COMMENT,
                                                      T::CTG_VALUE_TYPE,
                                                      T::CTG_CALCULATE_LIST_EACH_ACCESS,
                                                      T::CTG_CAN_BE_SECURITY_CONTEXT,
                                                      T::CTG_CHOICE_LIST,
                                                      T::CTG_DYNAMIC_CHOICE_LIST,
                                                      T::CTG_FIELD_ROLE,
                                                      T::CTG_HAS_OPEN_CHOICE_LIST,
                                                      T::CTG_HAS_VALIDATION_HOOK,
                                                      T::CTG_HAS_VALUE_CHANGED_HOOK,
                                                      T::CTG_IS_AVAILABLE_FOR_QUERIES,
                                                      T::CTG_IS_LEGAL_FOR_QUERY,
                                                      T::CTG_IS_LEGAL_FOR_QUERY_FILTER,
                                                      T::CTG_IS_SECURITY_CONTEXT,
                                                      T::CTG_IS_SYSTEM_OWNED,
                                                      T::CTG_MAXIMUM_STRING_LENGTH,
                                                      T::CTG_REFERENCED_RECORD_TYPE,
                                                      T::CTG_REFERENCING_FIELD,
                                                      T::CTG_SCRIPTED_LIST,
                                                      T::CTG_STATELESS_BEHAVIOR});
  return props;
}

}  // namespace ZrRpc
