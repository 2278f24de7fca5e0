/*
 * Answers property fetches for one record and writes its state part, whether the record is a
 * stored one or is being edited. Both constructors leave entity_ pointing at a record pointer, so
 * the fetch code does not care where the record came from. fetch_prop tries the fixed ids, then
 * field names in the FLD namespace, and then the base class; fetch_prop_meta splits its requests
 * in the same way. A tracker exists only over a state item: start_put_props and end_put_props
 * bracket the puts it watches, and xdr_state then sends what it collected.
 */
#include "server/tav/zrrpc/props/records/record_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>
#include "lib/pellutil/selector.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// The presence of this field in the record's type switches the integration properties on, and its
// text tells whether the record is bound to an activity.
constexpr const char16_t* kOxaField = u"oxa_vob_object";
constexpr const char16_t* kHeadlineField = u"Headline";
// Resource kinds for the first argument of the reference writers; the ids after it say which
// resource of that kind is meant, with 0 in the unused places.
constexpr int kRefRecordType = 31;
constexpr int kRefRecord = 32;
constexpr int kRefAction = 39;
constexpr int kRefReplica = 27;

// Built on the first call and kept, so the reference handed out stays valid and later requests do
// not build the set again.
const std::set<int>& fixed_set() {
  static const std::set<int> props = with_base_props({T::CTG_ACTION,
                                                      T::CTG_ACTION_TYPE,
                                                      T::CTG_ALL_FIELD_VALUES,
                                                      T::CTG_ALL_DUPLICATES,
                                                      T::CTG_ATTACHMENT_FOLDERS,
                                                      T::CTG_CHILD_LIST,
                                                      T::CTG_CHILD_MAP,
                                                      T::TEAMPVT_DBID,
                                                      T::CTG_DEFAULT_ACTION,
                                                      T::CTG_DUPLICATES,
                                                      T::CTG_FIELDS_UPDATED_THIS_ACTION,
                                                      T::CTG_FIELDS_UPDATED_THIS_ENTIRE_ACTION,
                                                      T::CTG_FIELDS_UPDATED_THIS_GROUP,
                                                      T::CTG_FIELDS_UPDATED_THIS_SET_VALUE,
                                                      T::CTG_HAS_DUPLICATES,
                                                      T::CTG_INVALID_FIELDS,
                                                      T::CTG_IS_DUPLICATE,
                                                      T::CTG_IS_EDITABLE,
                                                      T::CTG_IS_ORIGINAL,
                                                      T::ZR_IS_OXA_ENABLED,
                                                      T::CTG_LEGAL_ACCCESSIBLE_ACTIONS,
                                                      T::CTG_LEGAL_ACTIONS,
                                                      T::ZR_ZR_MASTER_REPLICA,
                                                      T::TEAMPVT_OBJECT_ID,
                                                      T::CTG_OBJECT_NAME,
                                                      T::CTG_ORIGINAL,
                                                      T::CTG_ORIGINAL_ID,
                                                      T::CTG_PARENT_LIST,
                                                      T::CTG_PARENT_RECORD_TYPE,
                                                      T::CTG_RECORD_CLASS,
                                                      T::CTG_SITE_EXTENSION,
                                                      T::CTG_SITE_HAS_MASTERSHIP,
                                                      T::CTG_STATE_NAME,
                                                      T::TEAM_CREATION_DATE,
                                                      T::TEAM_DISPLAY_NAME,
                                                      T::ZR_VALIDATION_ERROR});
  return props;
}

// A copy of the fixed set with six more ids. Keeping it as a second static set lets
// supported_props return a reference to either one without building anything per record.
const std::set<int>& integration_set() {
  static const std::set<int> props = [] {
    std::set<int> p = fixed_set();
    p.insert({T::WQ_BOUND_WQ_ACTIVITY, T::WQ_BOUND_ZR_RECORD, T::WQ_ZR_OXA_INTEGRATION_STATE, T::WQ_HEADLINE,
              T::WQ_ID, T::WQ_ID_SELECTOR});
    return p;
  }();
  return props;
}

// The table is in the order of the action type numbers, which start at 1: type 3 reads kTags[2],
// ACT_CHANGE_STATE. The range test comes first, so 0 or 11 raises an internal error instead of
// reading outside the table. A new type needs both a table entry and a higher upper bound.
int action_type_tag(int action_type) {
  static const int kTags[] = {
      T::ACT_SUBMIT, T::ACT_MODIFY, T::ACT_CHANGE_STATE, T::ACT_DUPLICATE,           T::ACT_UNDUPLICATE,
      T::ACT_IMPORT, T::ACT_DELETE, T::ACT_BASE,         T::ACT_RECORD_SCRIPT_ALIAS, T::ACT_COPY};
  if (action_type < 1 || action_type > 10) {
    raise_internal_error(utext("Unknown record type action type"), nullptr);
  }
  return kTags[action_type - 1];
}

// A missing action is an empty resource. Otherwise the reference carries the dbid of the action's
// own record type, followed by the action's dbid.
void write_action(FetchPropResponses& responses, const AdActionDef* action) {
  if (action == nullptr) {
    responses.record_empty(T::MPT_RESOURCE);
    return;
  }
  responses.record_resource(kRefAction, action->GetEntityDef()->GetDbId(), action->GetDbId(), 0, 0);
}

}  // namespace

// entity_ takes the address of this object's own record_, so a memberwise copy of the provider
// would still point into the first one.
RecordProps::RecordProps(LoginSession* login_session, const AdEntityPtr& record)
    : PropsResource(login_session),
      temp_(false),
      record_(record),
      entity_(&record_),
      field_def_(nullptr),
      cached_prop_id_(0),
      state_item_(nullptr) {}

// The cast runs before the body, so an item of another kind is refused before a tracker is made.
// state_item_ is a plain pointer; item_ holds the reference that keeps it valid.
RecordProps::RecordProps(LoginSession* login_session, const StateItemPtr& item, bool collect_set_value)
    : PropsResource(login_session),
      temp_(true),
      entity_(nullptr),
      field_def_(nullptr),
      cached_prop_id_(0),
      state_item_(checked_cast<RecordStateItem>(item.get(), "RecordStateItem")),
      item_(item) {
  tracker_.emplace(state_item_);
  // This is the address of the state item's own pointer and not a copy of it, so the provider
  // works on whatever record the item holds at the time of each access.
  entity_ = const_cast<AdEntityPtr*>(&state_item_->entity());
  if (collect_set_value) {
    // The changes of the last set-value were made before this tracker existed, so they are entered
    // by hand with their names and types.
    AdFieldInfoSetPtr fields = (*entity_)->GetFieldValuesUpdatedThisSetValue();
    for (int i = 0; i < fields->GetLength(); ++i) {
      tracker_->mark_changed(from_om_text(fields->GetItem(i)->GetName()), fields->GetItem(i)->GetType());
    }
  }
}

RecordProps::~RecordProps() = default;

// Asks the record's type and not the record, so a field without a value counts as present.
bool RecordProps::has_field(const char16_t* name) const {
  return record_type()->LookupFieldDef(name) != nullptr;
}

const std::set<int>& RecordProps::supported_props() const {
  return has_field(kOxaField) ? integration_set() : fixed_set();
}

// A record-type name set from outside wins over the type's own name. Only the record name is
// encoded: type Defect and a plain name SAMPL1 give "Defect/SAMPL1".
Kesh::UString RecordProps::object_name() const {
  Kesh::UString type_name = record_type_name_;
  if (type_name.length() == 0) {
    type_name = from_om_text(record_type()->GetName());
  }
  type_name.push_back(u'/');
  type_name += Kesh::Selector::encode_segment(from_om_text((*entity_)->GetDisplayName()));
  return type_name;
}

// Builds the same text as object_name but appends straight into the caller's buffer. The two must
// stay in step, because fetch_prop uses either one for the same property.
void RecordProps::object_name_units(std::u16string& out) const {
  const char16_t* type_units = reinterpret_cast<const char16_t*>(record_type_name_.data());
  size_t type_length = record_type_name_.length();
  if (type_length == 0) {
    const std::u16string& type_name = record_type()->GetName();
    type_units = type_name.data();
    type_length = om_length(type_name);
  }
  const std::u16string& display_name = (*entity_)->GetDisplayName();
  const size_t length = om_length(display_name);
  // A plain name needs no encoding and is copied unit by unit; only other names pay for the
  // conversion to a UString and the encoding. The space reserved below counts the name before
  // encoding, and append grows the buffer if the encoded form is longer.
  const bool plain = Kesh::Selector::is_plain_segment(display_name.data(), length);
  out.clear();
  out.reserve(type_length + 1 + length);
  out.append(type_units, type_length);
  out.push_back(u'/');
  if (plain) {
    out.append(display_name.data(), length);
  } else {
    const Kesh::UString encoded = Kesh::Selector::encode_segment(from_om_text(display_name));
    out.append(reinterpret_cast<const char16_t*>(encoded.data()), encoded.length());
  }
}

std::string RecordProps::describe() const {
  // object_name dereferences the record, so both the pointer and what it points at are tested
  // before it is called.
  const bool has_record = entity_ != nullptr && *entity_;
  const std::string object = has_record ? describe_object_by_name("AdEntity", entity_->get()) : "NULL";
  const std::string name = has_record ? om_utf8(om_text(object_name())) : "NULL";
  return "RecordProps: (zrobj:" + object + " :: name:" + name + " :: temp:" + (temp_ ? "T" : "F");
}

// Returns bare field names without a namespace, in the order the record gives them; the caller
// owns the new vector.
std::unique_ptr<std::vector<Kesh::UString>> RecordProps::dynamic_prop_names() {
  std::unique_ptr<std::vector<Kesh::UString>> names(new std::vector<Kesh::UString>());
  for (const std::u16string& name : (*entity_)->GetFieldNames()) {
    names->push_back(from_om_text(name));
  }
  return names;
}

// Each fixed property writes its answer and returns. Only an id without a case leaves the switch,
// to be tried as a field name and then by the base class.
void RecordProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const AdEntityPtr& record = *entity_;
  const AdEntityDef* type = record_type();
  const int type_dbid = type->GetDbId();
  const int record_dbid = record->GetDbId();
  switch (prop_id) {
    case T::TEAMPVT_DBID: responses.record_int(record_dbid); return;
    case T::TEAMPVT_OBJECT_ID: responses.record_ustring(ids_text(type_dbid, record_dbid)); return;
    case T::CTG_OBJECT_NAME: {
      std::u16string name;
      object_name_units(name);
      // The units go to the reply as they are unless a record-type name set from outside holds a zero unit.
      if (name.find(u'\0') == std::u16string::npos) {
        responses.record_om_ustring(name);
      } else {
        responses.record_ustring(object_name());
      }
      return;
    }
    case T::TEAM_DISPLAY_NAME:
    case T::WQ_ID: responses.record_om_cstring(record->GetDisplayName()); return;
    case T::WQ_ID_SELECTOR: {
      AdDatabaseDescPtr database = login_session()->ad_session()->GetSessionDatabase();
      // The object name with the database name after an "@": record "Defect/SAMPL1" in database
      // SAMPL gives "Defect/SAMPL1@SAMPL".
      responses.record_cstring(object_name() + utext("@") + from_om_text(database->GetDatabaseName()));
      return;
    }
    case T::TEAM_CREATION_DATE: {
      const std::int64_t seconds = creation_time();
      // A time of 0 means that no creation entry was found, so it is written as an empty date-time
      // and not as the start of 1970.
      if (seconds == 0) {
        responses.record_empty(T::MPT_DATE_TIME);
      } else {
        responses.record_time_value(seconds);
      }
      return;
    }
    case T::CTG_PARENT_RECORD_TYPE: responses.record_resource(kRefRecordType, type_dbid, 0, 0, 0); return;
    case T::CTG_PARENT_LIST: {
      responses.start_list_property_values(kRefRecordType);
      // The record's own type comes first, then each family that has this type among its members.
      // A type in two families gives three references, and a type in none gives one, so the list
      // is not empty.
      responses.record_resource(kRefRecordType, type_dbid, 0, 0, 0);
      for (const AdEntityDef* family : GetEntityDefs(login_session()->ad_session())) {
        const std::vector<const AdEntityDef*>& members = family->GetFamilyMembers();
        if (family->IsFamily() && std::find(members.begin(), members.end(), type) != members.end()) {
          responses.record_resource(kRefRecordType, family->GetDbId(), 0, 0, 0);
        }
      }
      responses.end_list_property_values();
      return;
    }
    case T::CTG_RECORD_CLASS:
      // Type 1 is answered as the stateful class and any other number as stateless.
      responses.record_enum(type->GetType() == 1 ? T::CTG_STATE : T::CTG_IS_STATELESS);
      return;
    case T::CTG_STATE_NAME: {
      const AdStateDef* state = record->LookupState();
      if (state == nullptr) {
        responses.record_empty(T::MPT_STRING);
      } else {
        responses.record_om_cstring(state->GetName());
      }
      return;
    }
    case T::ZR_ZR_MASTER_REPLICA:
      responses.record_resource_as_cstring(kRefReplica, from_om_text(record->GetMasterReplicaName()));
      return;
    case T::CTG_SITE_EXTENSION: responses.record_int(0); return;
    case T::CTG_SITE_HAS_MASTERSHIP: responses.record_bool(record->SiteHasMastership() != 0); return;
    case T::CTG_IS_EDITABLE: responses.record_bool(record->IsEditable()); return;
    case T::CTG_ACTION:
      // An action belongs to an edit in progress, so a record that is not editable answers with an
      // empty resource.
      if (record->IsEditable()) {
        write_action(responses, record->GetActionDef());
      } else {
        responses.record_empty(T::MPT_RESOURCE);
      }
      return;
    case T::CTG_ACTION_TYPE:
      // The second test covers an editable record without an action, whose type could not be read.
      // Unlike CTG_ACTION, this property is an enum, so "none" is written as CTG_NULL_VALUE.
      if (record->IsEditable() && record->GetActionDef() != nullptr) {
        responses.record_enum(action_type_tag(record->GetActionDef()->GetType()));
      } else {
        responses.record_enum(T::CTG_NULL_VALUE);
      }
      return;
    case T::CTG_DEFAULT_ACTION: write_action(responses, record->GetDefaultActionDef()); return;
    case T::ZR_VALIDATION_ERROR: {
      std::u16string text;
      if (record->IsEditable()) {
        // A validation that throws is an answer here and not a failed request: the exception's
        // message becomes the property's text. A record that is not being edited is not validated
        // and gives an empty text.
        try {
          text = record->Validate();
        } catch (const PaMsgException& e) {
          text = e.GetMessageText();
        }
      }
      responses.record_cstring(from_om_text(text));
      return;
    }
    case T::CTG_LEGAL_ACTIONS: fetch_legal_actions(responses); return;
    case T::CTG_LEGAL_ACCCESSIBLE_ACTIONS: fetch_legal_accessible_actions(responses); return;
    case T::CTG_INVALID_FIELDS:
      if (record->IsEditable()) {
        fetch_field_names(responses, record->GetInvalidFieldValues());
      } else {
        responses.record_empty(T::MPT_PROPERTY_NAME_LIST);
      }
      return;
    case T::CTG_ALL_FIELD_VALUES: fetch_field_names(responses, record->GetAllFieldValues()); return;
    // The number picks the span of changes for the shared list writer: 0 the action, 1 the entire
    // action, 2 the group, 3 the last set-value.
    case T::CTG_FIELDS_UPDATED_THIS_ACTION: fetch_fields_updated(responses, 0); return;
    case T::CTG_FIELDS_UPDATED_THIS_ENTIRE_ACTION: fetch_fields_updated(responses, 1); return;
    case T::CTG_FIELDS_UPDATED_THIS_GROUP: fetch_fields_updated(responses, 2); return;
    case T::CTG_FIELDS_UPDATED_THIS_SET_VALUE: fetch_fields_updated(responses, 3); return;
    case T::CTG_IS_DUPLICATE: responses.record_bool(record->IsDuplicate()); return;
    case T::CTG_IS_ORIGINAL: responses.record_bool(record->IsOriginal()); return;
    case T::CTG_HAS_DUPLICATES: responses.record_bool(record->HasDuplicates()); return;
    case T::CTG_ORIGINAL: fetch_original(responses); return;
    case T::CTG_ORIGINAL_ID:
      // The original's id is asked for only when the record is a duplicate; otherwise the answer
      // is the null enum value, not an empty text.
      if (record->IsDuplicate()) {
        responses.record_ustring(from_om_text(record->GetOriginalId()));
      } else {
        responses.record_enum(T::CTG_NULL_VALUE);
      }
      return;
    case T::CTG_DUPLICATES: fetch_duplicates(responses, false); return;
    case T::CTG_ALL_DUPLICATES: fetch_duplicates(responses, true); return;
    case T::CTG_ATTACHMENT_FOLDERS:
    case T::CTG_CHILD_LIST: fetch_attachment_folders(responses); return;
    case T::CTG_CHILD_MAP: fetch_child_map(responses); return;
    case T::ZR_IS_OXA_ENABLED: responses.record_bool(has_field(kOxaField)); return;
    case T::WQ_ZR_OXA_INTEGRATION_STATE:
    case T::WQ_BOUND_WQ_ACTIVITY: {
      // This test must come before GetFieldValue, since a record type without the integration
      // field has nothing to read there.
      if (!has_field(kOxaField)) {
        responses.unsupported_property();
        return;
      }
      const Kesh::UString text = from_om_text(record->GetFieldValue(kOxaField)->GetValue());
      // One field answers both properties. An empty text means an unbound record and no activity;
      // any other text means a bound pair, and that text is itself the activity's selector.
      if (prop_id == T::WQ_ZR_OXA_INTEGRATION_STATE) {
        responses.record_enum(text.length() == 0
                                  ? T::WQ_ZR_OXA_INTEGRATION_STATE_UNBOUND_ZR_RECORD
                                  : T::WQ_ZR_OXA_INTEGRATION_STATE_BOUND_WQ_ACTIVITY_ZR_RECORD_PAIR);
      } else if (text.length() == 0) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_activity_selector(text);
      }
      return;
    }
    // The bound record is this record itself, so the reference is made from its own two ids.
    case T::WQ_BOUND_ZR_RECORD: responses.record_resource(kRefRecord, type_dbid, record_dbid, 0, 0); return;
    case T::WQ_HEADLINE: {
      if (!has_field(kHeadlineField)) {
        responses.unsupported_property();
        return;
      }
      const Kesh::UString text = from_om_text(record->GetFieldValue(kHeadlineField)->GetValue());
      if (text.length() == 0) {
        responses.record_empty(T::MPT_STRING);
      } else {
        responses.record_cstring(text);
      }
      return;
    }
    default: break;
  }
  // Ids above 999999 are dynamic: they stand for a namespace and a name that have to be looked up,
  // and only those in the FLD namespace are fields of the record.
  if (prop_id > 999999) {
    const DynamicPropName& entry = dynamic_prop_entry(prop_id);
    if (entry.first == Kesh::XmlTag::NS_FLD) {
      // A buffer separate from field_name_, which fetch_dynamic_prop caches together with
      // cached_prop_id_. Writing this name there would leave that cache with the name of another
      // field.
      std::u16string& name = fetch_field_name_;
      om_assign(name, entry.second);
      // A name with a dot, such as "Owner.Name", is refused even if the look-up finds it, so only
      // the record's direct fields are read.
      if (type->LookupFieldDef(name) == nullptr || name.find(u'.') != std::u16string::npos) {
        responses.unsupported_property();
        return;
      }
      fetch_field_value(responses, prop_id, name, record->GetFieldValue(name));
      return;
    }
  }
  // Reached by ids without a case above and by dynamic names of other namespaces.
  PropsResource::fetch_prop(responses, prop_id);
}

// Meta properties exist here for fields only; a fixed property, or a dynamic one of another
// namespace, goes to the base class.
void RecordProps::fetch_prop_meta(FetchPropResponses& responses, int prop_id, int meta_id) {
  if (prop_id > 999999 && dynamic_prop_namespace(prop_id) == Kesh::XmlTag::NS_FLD) {
    fetch_dynamic_prop(responses, prop_id, meta_id);
    return;
  }
  PropsResource::fetch_prop_meta(responses, prop_id, meta_id);
}

// A provider over a stored record has no tracker, so this call and end_put_props then do nothing.
void RecordProps::start_put_props() {
  if (tracker_) {
    tracker_->start_tracking();
  }
}

void RecordProps::end_put_props() {
  if (tracker_) {
    tracker_->stop_tracking();
  }
}

// The order of the parts is the wire format, and a step that fails ends the call with 0. The flag
// and the name are locals, so what a decoding stream read into them would be lost on return.
bool_t RecordProps::xdr_state(XDR* xdrs) {
  bool present = true;
  if (!xdr_cpp_bool(xdrs, &present)) {
    return 0;
  }
  Kesh::UString name = object_name();
  if (!xdr_ustring(xdrs, &name)) {
    return 0;
  }
  if (tracker_) {
    return tracker_->xdr(xdrs);
  }
  // Without a tracker a FALSE takes the place of the changed fields, so the reader still finds a
  // flag there.
  bool_t none = 0;
  return xdr_bool(xdrs, &none);
}

}  // namespace ZrRpc
