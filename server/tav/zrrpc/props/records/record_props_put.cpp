// The put of record properties: field values converted to the object model's texts, references to other
// records checked, reference lists replaced entry by entry with the old entries restored when an addition is
// refused.
#include "server/tav/zrrpc/props/records/record_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// Serves two refusals in put_prop: removing a supported property, and starting a field update
// group on a record that is not editable.
constexpr int kReasonRemoveSupported = 51;
constexpr int kMsgNoSuchValue = 41;
constexpr int kMsgCannotDeleteEntry = 42;
constexpr int kMsgPropPatchFailed = 43;
constexpr int kMsgUnexpected = 47;
constexpr int kMsgCouldNotUpdate = 64;
constexpr int kMsgWrongEntityDef = 163;
constexpr int kMsgRecordNotFound = 164;
constexpr const char16_t* kChangeSetType = u"wq_change_set";

// The record type a reference field leads to, the types it accepts and the name messages give it.
struct Target {
  // For a family, accepted holds its members; otherwise it holds just the type itself. The pointer
  // stays null until target_of fills it, and both accept methods dereference it, so they need a
  // filled target.
  const AdEntityDef* type = nullptr;
  std::vector<const AdEntityDef*> accepted;
  Kesh::UString name;

  // Family members are compared as definition pointers, a plain type by its id.
  bool accepts(const AdEntityDef* candidate) const {
    return type->IsFamily() ? entity_def_in_set(accepted, candidate)
                            : candidate->GetDbId() == type->GetDbId();
  }
  // For a family with members A and B, the names A and B are accepted; the family's own name is
  // not, unless a member bears it. Messages still show the family's name.
  bool accepts_name(const Kesh::UString& candidate) const {
    return type->IsFamily() ? entity_def_name_in_set(accepted, candidate) : candidate == name;
  }
};

Target target_of(const AdFieldDef* field) {
  Target t;
  t.type = field->GetReferenceEntityDef();
  t.accepted = t.type->IsFamily() ? t.type->GetFamilyMembers() : std::vector<const AdEntityDef*>{t.type};
  t.name = from_om_text(t.type->GetName());
  return t;
}

// Whether a record of the name exists, for the up-front check of names given as text. A store that failed
// cannot tell: its failure is the answer, never "no such value".
bool named_record_exists(const AdSessionPtr& session, const Target& target, const Kesh::UString& name) {
  try {
    if (target.type->IsFamily()) {
      return find_record_in_family(session, target.accepted, name) != nullptr;
    }
    return GetEntity(session, target.type, om_text(name)) != nullptr;
  } catch (const PaMsgException& e) {
    // Only the first message of the exception decides. A store failure goes on to the caller,
    // while another failure of the lookup counts as the name not being found.
    const PaMessage* first = e.GetExcpMsg().First();
    if (first != nullptr && first->GetID() == zr_msg::kStoreFailure) {
      throw;
    }
    return false;
  }
}

[[noreturn]] void raise_no_such_value(const Kesh::UString& value, const Kesh::UString& field,
                                      const Target& target) {
  raise_reason(REASON_BAD_REQUEST,
               Kesh::UMessage(zrrpc_catalogue, kMsgNoSuchValue, value, field, target.name));
}

// The given type name is passed twice because it fills the first two arguments of the message.
[[noreturn]] void raise_wrong_type(const Kesh::UString& given, const Kesh::UString& record,
                                   const Kesh::UString& field, const Target& target) {
  raise_reason(REASON_BAD_REQUEST,
               Kesh::UMessage(zrrpc_catalogue, kMsgWrongEntityDef, given, given, record, field, target.name));
}

// The name of the record a reference by handle or by ids names, checked against the field's target; a
// reference by name gives its second name after the checks of `by_name`.
Kesh::UString referenced_name(LoginSession* login, TargetResourceArg& ref, const Kesh::UString& field,
                              const Target& target, bool check_exists) {
  const AdSessionPtr session = login->ad_session();
  // A state item is tested before the other forms. Its record is at hand, so the record's actual
  // type is checked and check_exists plays no part.
  if (ref.is_state_item()) {
    AdEntityPtr record = ref.record(session);
    if (!target.accepts(record->GetEntityDef())) {
      const Kesh::UString type_name = from_om_text(record->GetEntityDef()->GetName());
      raise_wrong_type(type_name, from_om_text(record->GetDisplayName()), field, target);
    }
    return from_om_text(record->GetDisplayName());
  }
  if (ref.is_by_name()) {
    const Kesh::UString name = ref.second_name();
    // Existence is checked before the type, so a name that fails both is reported as no such
    // value. The check is skipped when the caller or the server setting turns it off; the type
    // check below still runs.
    if (check_exists && upfront_record_ref_validation_enabled() &&
        !RecordProps::record_exists(session, target.type, name)) {
      raise_no_such_value(name, field, target);
    }
    if (!target.accepts_name(ref.first_name())) {
      raise_wrong_type(ref.first_name(), name, field, target);
    }
    return name;
  }
  Kesh::UString name;
  // A reference by ids carries no name, so the name is fetched with the second id from records of
  // the target type. Finding no row is answered as not found, whatever check_exists says.
  if (!RecordProps::record_name_by_dbid(session, target.type, utext(ref.second_id_text()), name)) {
    raise_reason(REASON_NOT_FOUND, Kesh::UMessage(zrrpc_catalogue, kMsgRecordNotFound,
                                                  utext(ref.first_id_text()), utext(ref.second_id_text())));
  }
  return name;
}

// Runs a query over the record type with the unique key as its only column and one filter; the key of the
// first row.
bool first_key(const AdSessionPtr& session, const AdEntityDef* type, const AdQueryDefPtr& query,
               Kesh::UString& key) {
  // The caller must have put the unique key in column 1, as AddUniqueKeyFieldAt(1) does. Without a
  // row the result is false and key keeps its old value.
  AdResultSetPtr rows = BuildResultSet(query);
  rows->Execute();
  std::u16string value;
  if (rows->MoveNext() != 1 || !rows->GetColumnValue(1, value)) {
    return false;
  }
  (void)session;
  (void)type;
  key = from_om_text(value);
  return true;
}

}  // namespace

// The types are tried in the order given and the first hit wins, so that order decides when two
// members hold a record of the same name. A null pointer means that none does.
AdEntityPtr find_record_in_family(const AdSessionPtr& session, const std::vector<const AdEntityDef*>& types,
                                  const Kesh::UString& name) {
  for (const AdEntityDef* type : types) {
    AdEntityPtr record = GetEntity(session, type, om_text(name));
    if (record) {
      return record;
    }
  }
  return AdEntityPtr();
}

// Compares pointers, so the candidate must be the same definition object as the one in the set,
// not merely one with an equal id.
bool entity_def_in_set(const std::vector<const AdEntityDef*>& types, const AdEntityDef* type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool entity_def_name_in_set(const std::vector<const AdEntityDef*>& types, const Kesh::UString& name) {
  for (const AdEntityDef* type : types) {
    if (from_om_text(type->GetName()) == name) {
      return true;
    }
  }
  return false;
}

// Tries the name as the unique key first. For a stateful type it then tries it as a string id,
// which is turned into a database id and looked up by record_name_by_dbid. The key that is found
// is thrown away, as only its existence counts.
bool RecordProps::record_exists(const AdSessionPtr& session, const AdEntityDef* type,
                                const Kesh::UString& name) {
  AdQueryDefPtr query = BuildQueryDef(session, type, 0);
  query->AddUniqueKeyFieldAt(1);
  query->BuildUniqueKeyFilter(nullptr, 1, nullptr, 0)->AddValue(om_text(name));
  Kesh::UString key;
  if (first_key(session, type, query, key)) {
    return true;
  }
  if (type->GetType() != zr_entity_kind::kStateful) {
    return false;
  }
  int dbid = 0;
  try {
    dbid = AdMetadataMgr::StringIdToDbId(session, om_text(name));
  } catch (const PaMsgException& e) {
    // Text that cannot be turned into an id simply names no record. A store failure is passed on,
    // since it says nothing about whether the record exists.
    const PaMessage* first = e.GetExcpMsg().First();
    if (first != nullptr && first->GetID() == zr_msg::kStoreFailure) {
      throw;
    }
    return false;
  }
  // The converted number alone proves nothing; the query decides whether a record of this type has
  // that id.
  return record_name_by_dbid(session, type, to_ustring(dbid), key);
}

// Serves both referenced_name, which needs the name, and record_exists, which needs only the
// result. The name is left unchanged when no record has the id.
bool RecordProps::record_name_by_dbid(const AdSessionPtr& session, const AdEntityDef* type,
                                      const Kesh::UString& dbid, Kesh::UString& name) {
  AdQueryDefPtr query = BuildQueryDef(session, type, 0);
  query->AddUniqueKeyFieldAt(1);
  query->BuildFilter(nullptr, type->GetFieldPath(u"dbid", 0), 1, nullptr, 0)->AddValue(om_text(dbid));
  return first_key(session, type, query, name);
}

void RecordProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  // A remove is always refused; whether the property is supported only decides the reason.
  if (value->is_remove()) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveSupported : REASON_UNSUPPORTED_PROPERTY);
  }
  const AdEntityPtr& record = *entity_;
  // The put itself is the request: the value is not looked at, and a new update group is begun on
  // the editable record.
  if (prop_id == T::CTG_FIELDS_UPDATED_THIS_GROUP) {
    if (!record->IsEditable()) {
      raise_reason(kReasonRemoveSupported);
    }
    try {
      record->BeginNewFieldUpdateGroup();
    } catch (const PaMsgException& e) {
      raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
    }
    return;
  }
  std::u16string field_name;
  // Works out which record field the property stands for. The headline has a fixed field; an id
  // above 999999, such as 1000000, is a field when its namespace is NS_FLD. Anything else goes to
  // the base class.
  if (prop_id == T::WQ_HEADLINE) {
    field_name = u"Headline";
  } else if (prop_id > 999999 && dynamic_prop_namespace(prop_id) == Kesh::XmlTag::NS_FLD) {
    field_name = om_text(dynamic_prop_name(prop_id));
  } else {
    PropsResource::put_prop(value);
    return;
  }
  // Catches core failures from the whole field update, including the store failures that
  // named_record_exists passes on.
  try {
    put_field(value, field_name);
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgCouldNotUpdate, Kesh::UMessage::Arg());
  }
}

// Sets a plain field or single reference in one call, and replaces a reference list entry by
// entry. The record's SetFieldValue, AddFieldValue and DeleteFieldValue answer with an empty text
// on success and with the reason otherwise, so each answer used here is tested for being empty.
void RecordProps::put_field(BasePropValue* value, const std::u16string& field_name) {
  const AdEntityPtr& record = *entity_;
  const AdSessionPtr session = login_session()->ad_session();
  const Kesh::UString field = from_om_text(field_name);
  AdFieldInfoPtr current = record->GetFieldValue(field_name);
  const int type = current->GetType();
  const bool empty = value->is_empty();
  Target target;
  // An empty value names no record, so no target is looked up and target.type stays null; the code
  // that uses target runs only for values that are not empty.
  if (!empty && (type == zr_field_type::kReference || type == zr_field_type::kReferenceList)) {
    target = target_of(record_type()->LookupFieldDef(field_name));
  }
  auto refused = [](const std::u16string& answer) {
    raise_reason(REASON_CONFLICT, Kesh::UMessage(zrrpc_catalogue, kMsgPropPatchFailed, from_om_text(answer)));
  };

  if (type != zr_field_type::kReferenceList) {
    std::u16string text;
    if (!empty && type == zr_field_type::kReference) {
      if (auto* by_text = dynamic_cast<PropValue<Kesh::UString>*>(value)) {
        const Kesh::UString name = by_text->value();
        // With the up-front check turned off, the name goes straight to SetFieldValue, whose
        // answer then decides.
        if (upfront_record_ref_validation_enabled() && !named_record_exists(session, target, name)) {
          raise_no_such_value(name, field, target);
        }
        text = om_text(name);
      } else {
        auto* ref = checked_cast<PropValue<TargetResourceArg>>(value, "PropValue<TargetResourceArg>");
        text = om_text(referenced_name(login_session(), ref->value(), field, target, true));
      }
    } else if (!empty) {
      auto* by_text = checked_cast<PropValue<Kesh::UString>>(value, "PropValue<UString>");
      Kesh::UString given = by_text->value();
      // Only a non-empty date is converted from ISO form; an empty text is passed on as it is.
      if (type == zr_field_type::kDateTime && given.length() != 0) {
        given = parse_iso_datetime(given);
      }
      text = om_text(given);
    }
    // For an empty value the text is still empty here, so the field is set to an empty text.
    const std::u16string answer = record->SetFieldValue(field_name, text, 1);
    if (!answer.empty()) {
      refused(answer);
    }
    return;
  }

  // From here on the field is a reference list. All new entries are gathered and checked before
  // the first deletion, so a bad reference is refused while the list is still untouched.
  std::vector<std::u16string> old_entries = current->GetValueAsList();
  std::vector<std::u16string> new_entries;
  if (!empty) {
    if (auto* texts = dynamic_cast<ListPropValue<Kesh::UString>*>(value)) {
      for (const Kesh::UString& name : texts->values()) {
        if (upfront_record_ref_validation_enabled() && !named_record_exists(session, target, name)) {
          raise_no_such_value(name, field, target);
        }
        new_entries.push_back(om_text(name));
      }
    } else {
      auto* refs = checked_cast<ListPropValue<TargetResourceArg>>(value, "ListPropValue<TargetResourceArg>");
      const bool change_set = record_type()->GetName() == kChangeSetType;
      size_t position = 0;
      for (const TargetResourceArg& entry : refs->values()) {
        // Copied because referenced_name takes a reference that is not const.
        TargetResourceArg ref = entry;
        // Counts every entry, including those that leave the loop early by continue, so that i
        // stays in step with the positions in old_entries.
        const size_t i = position++;
        if (!ref.is_by_name() || ref.is_state_item()) {
          new_entries.push_back(om_text(referenced_name(login_session(), ref, field, target, true)));
          continue;
        }
        // On a change set, an entry equal to the old entry at its position stays where it is.
        const Kesh::UString name = ref.second_name();
        bool found = false;
        // Clearing the old entry marks it as kept. With old entries A, B, C and new ones A, X, C,
        // only B is left to delete and only X to add.
        if (change_set && i < old_entries.size() && old_entries[i] == om_text(name)) {
          old_entries[i].clear();
          found = true;
        }
        if (change_set) {
          ZRRPC_TRACE(2, "wq_change_set (found:%s)", found ? "T" : "F");
        }
        // Called for its checks alone, as the name is already known. A kept entry skips the
        // existence check but not the type check.
        referenced_name(login_session(), ref, field, target, !found);
        if (!found) {
          new_entries.push_back(om_text(name));
        }
      }
    }
  }
  // Old entries go before new ones are added: deletion is by value, so done later it could hit a
  // new entry equal to an old one.
  for (const std::u16string& entry : old_entries) {
    if (entry.empty()) {
      continue;
    }
    const std::u16string answer = record->DeleteFieldValue(field_name, entry, 1);
    if (!answer.empty()) {
      raise_internal_error(Kesh::UMessage(zrrpc_catalogue, kMsgCannotDeleteEntry, from_om_text(answer)));
    }
  }
  for (size_t k = 0; k < new_entries.size(); ++k) {
    const std::u16string answer = record->AddFieldValue(field_name, new_entries[k], 1);
    if (answer.empty()) {
      continue;
    }
    // Undoes the put when an addition is refused. If X, Y, Z are to be added and Y is refused, k
    // is 1: X is deleted and Y, never added, is not. The old entries then return, except the
    // cleared ones, which were never deleted, and the refusal is raised last because it ends the
    // method.
    for (size_t j = 0; j < k; ++j) {
      record->DeleteFieldValue(field_name, new_entries[j], 1);
    }
    for (const std::u16string& entry : old_entries) {
      if (!entry.empty()) {
        record->AddFieldValue(field_name, entry, 1);
      }
    }
    refused(answer);
  }
}

}  // namespace ZrRpc
