// The record properties whose value is a list or is worked out: legal actions, duplicates, field-name lists,
// attachment folders, the child map and the creation time from the record's history.
#include "server/tav/zrrpc/props/records/record_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/records/history_log.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kMsgUnexpected = 47;
// The list methods give the same kRef number to start_list_property_values and to each
// record_resource inside that list, so a change to one use needs the same change to the other.
constexpr int kRefRecord = 32;
constexpr int kRefAction = 39;
constexpr int kRefAttachmentFolder = 44;
constexpr int kElementFieldName = 100010;
constexpr int kElementBinding = 100020;

// The attachment-list fields of a record type, in its order.
std::vector<const AdFieldDef*> attachment_fields(const AdEntityDef* type) {
  std::vector<const AdFieldDef*> fields;
  for (const AdFieldDef* field : type->GetFieldDefs()) {
    if (field->GetFieldType() == zr_field_type::kAttachmentList) {
      fields.push_back(field);
    }
  }
  return fields;
}

}  // namespace

// Answers with an empty list while the record is editable, so the session is asked for legal
// actions only when no edit is open. An action is referred to by the pair of record type id and
// action id; the last two ids stay 0.
void RecordProps::fetch_legal_actions(FetchPropResponses& responses) {
  const AdEntityPtr& record = *entity_;
  if (record->IsEditable()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  AdActionDefSetPtr legal;
  try {
    legal = GetLegalActionDefs(login_session()->ad_session(), record);
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
  }
  // A null set and a set without entries both end here, so the loop below can use the set without
  // further checks.
  if (!legal || legal->GetLength() == 0) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kRefAction);
  for (int i = 0; i < legal->GetLength(); ++i) {
    // Actions with id 0 are left out. With ids 12, 0 and 15 the list holds 12 and 15; if every id
    // were 0, the list would still be opened and closed, with nothing in it.
    if (legal->GetItem(i)->GetDbId() != 0) {
      responses.record_resource(kRefAction, record_type()->GetDbId(), legal->GetItem(i)->GetDbId(), 0, 0);
    }
  }
  responses.end_list_property_values();
}

// Starts from names instead of definitions, so each name has to be looked up in the record type to
// get the id that a reference needs.
void RecordProps::fetch_legal_accessible_actions(FetchPropResponses& responses) {
  const AdEntityPtr& record = *entity_;
  if (record->IsEditable()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  std::vector<std::u16string> names;
  try {
    names = GetLegalAccessibleActionDefNames(login_session()->ad_session(), record);
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
  }
  if (names.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kRefAction);
  for (const std::u16string& name : names) {
    const AdActionDef* action = record_type()->LookupActionDef(name);
    // A name the record type does not know still gives an entry, with action id 0, so the list has
    // one entry per name.
    responses.record_resource(kRefAction, record_type()->GetDbId(), action != nullptr ? action->GetDbId() : 0,
                              0, 0);
  }
  responses.end_list_property_values();
}

// The flag chooses between GetAllDuplicates and GetDuplicates. HasDuplicates is asked first, so no
// link set is fetched when it says there are none; a set that is fetched is still checked for null
// and empty.
void RecordProps::fetch_duplicates(FetchPropResponses& responses, bool all) {
  const AdEntityPtr& record = *entity_;
  if (!record->HasDuplicates()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  AdLinkSetPtr links = all ? record->GetAllDuplicates() : record->GetDuplicates();
  if (!links || links->empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kRefRecord);
  for (const AdLink& link : *links) {
    // The duplicate is the child end of the link. Its type id comes from the link and not from
    // record_type(), so a duplicate of another type keeps its own type.
    responses.record_resource(kRefRecord, link.GetChildEntityDefId(), link.GetChildEntityId(), 0, 0);
  }
  responses.end_list_property_values();
}

// The value is a single reference, so it is recorded without opening a list, and its empty form is
// MPT_RESOURCE, not MPT_RESOURCE_LIST.
void RecordProps::fetch_original(FetchPropResponses& responses) {
  const AdEntityPtr& record = *entity_;
  if (!record->IsDuplicate()) {
    responses.record_empty(T::MPT_RESOURCE);
    return;
  }
  AdEntityPtr original;
  try {
    original = record->GetOriginal();
  } catch (const PaMsgException&) {
    // An original that cannot be read is answered like a record that is no duplicate, so the
    // failure stays inside this property.
    responses.record_empty(T::MPT_RESOURCE);
    return;
  }
  responses.record_resource(kRefRecord, original->GetEntityDef()->GetDbId(), original->GetDbId(), 0, 0);
}

void RecordProps::fetch_field_names(FetchPropResponses& responses, const AdFieldInfoSetPtr& fields) {
  if (!fields || fields->GetLength() == 0) {
    responses.record_empty(T::MPT_PROPERTY_NAME_LIST);
    return;
  }
  responses.start_list_property_values(kElementFieldName);
  for (int i = 0; i < fields->GetLength(); ++i) {
    responses.record_property_name(from_om_text(fields->GetItem(i)->GetName()));
  }
  responses.end_list_property_values();
}

// Each kind from 0 to 3 picks one set of changed fields and hands it to fetch_field_names, which
// also deals with a null set. A record that is not editable and an unknown kind both give an empty
// name list.
void RecordProps::fetch_fields_updated(FetchPropResponses& responses, int kind) {
  const AdEntityPtr& record = *entity_;
  if (!record->IsEditable()) {
    responses.record_empty(T::MPT_PROPERTY_NAME_LIST);
    return;
  }
  switch (kind) {
    case 0: fetch_field_names(responses, record->GetFieldValuesUpdatedThisAction()); return;
    case 1: fetch_field_names(responses, record->GetFieldValuesUpdatedThisEntireAction()); return;
    case 2: fetch_field_names(responses, record->GetFieldValuesUpdatedThisGroup()); return;
    case 3: fetch_field_names(responses, record->GetFieldValuesUpdatedThisSetValue()); return;
    default: responses.record_empty(T::MPT_PROPERTY_NAME_LIST); return;
  }
}

// Looks only at the record type, not at the field values, so a folder is listed for each
// attachment-list field even when nothing is attached. Two such fields give two references that
// differ only in the third id, the field's.
void RecordProps::fetch_attachment_folders(FetchPropResponses& responses) {
  const std::vector<const AdFieldDef*> fields = attachment_fields(record_type());
  if (fields.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kRefAttachmentFolder);
  for (const AdFieldDef* field : fields) {
    responses.record_resource(kRefAttachmentFolder, record_type()->GetDbId(), (*entity_)->GetDbId(),
                              field->GetDbId(), 0);
  }
  responses.end_list_property_values();
}

// Binds each attachment field's name to the same folder reference that fetch_attachment_folders
// gives, and in the same order, because both take their fields from attachment_fields.
void RecordProps::fetch_child_map(FetchPropResponses& responses) {
  const std::vector<const AdFieldDef*> fields = attachment_fields(record_type());
  if (fields.empty()) {
    responses.record_empty(T::MPT_CHILD_MAP);
    return;
  }
  responses.start_list_property_values(kElementBinding);
  for (const AdFieldDef* field : fields) {
    responses.record_query_obj_name(kElementBinding, from_om_text(field->GetName()), kRefAttachmentFolder,
                                    record_type()->GetDbId(), (*entity_)->GetDbId(), field->GetDbId(), 0);
  }
  responses.end_list_property_values();
}

std::int64_t core_time_to_seconds(const Kesh::UString& text, bool local) {
  AdDateTime time;
  time.ParseDateTime(om_text(text), 0);
  // Both formats end in a literal Z, so with local set the local clock reading is taken as if it
  // were UTC. For a moment that is 10:00 local and 08:00 GMT, local gives the seconds of 10:00Z,
  // 7200 more than the other branch.
  const std::u16string iso = local ? time.Format("%Y-%m-%dT%H:%M:%SZ") : time.FormatGMT("%Y-%m-%dT%H:%M:%SZ");
  if (iso.empty()) {
    return 0;
  }
  return Kesh::DavTime(from_om_text(iso)).to_time();
}

// Looks for the history entry of the action that created the record and converts its time. The
// result is 0 when no time can be found, so callers have to treat 0 as unknown.
std::int64_t RecordProps::creation_time() const {
  const AdEntityPtr& record = *entity_;
  // Only a record still being submitted stops here; one that is open for another action goes on to
  // the lookup.
  if (record->IsEditable() && record->GetActionType() == zr_action_type::kSubmit) {
    return 0;
  }
  const AdSessionPtr& session = record->GetSession();
  const AdEntityDef* history = GetSystemEntityDef(session, zrstore::kHistoryEntityKind);
  const AdEntityDef* type = record_type();
  if (history == nullptr) {
    return 0;
  }
  const AdFieldDef* time_field = history->GetSystemFieldDef(zrstore::kHistoryTime);
  const bool local = login_session()->is_feature_level_6();
  // A history record carries the time itself, so its own field is read and no query is built.
  if (history == type) {
    return core_time_to_seconds(from_om_text(record->GetFieldValue(time_field->GetName())->GetValue()),
                                local);
  }
  AdQueryDefPtr query = BuildQueryDef(session, history, 0);
  query->AddFieldAt(1)->SetFieldPath(history->GetFieldPath(time_field->GetName(), 0));
  AdFilterNode* top = query->BuildFilter(nullptr, 1, 1);
  // Adds one condition under the given node. The field is found by its role, so no history field
  // name is spelled out here, and ids are compared as text.
  auto equal = [&](AdFilterNode* node, int role, const std::u16string& value) {
    const AdFieldDef* field = history->GetSystemFieldDef(role);
    AdFieldFilter* filter =
        query->BuildFilter(node, history->GetFieldPath(field->GetName(), 0), 1, nullptr, 0);
    filter->AddValue(value);
  };
  equal(top, zrstore::kHistoryRecordDbId, om_text(to_ustring(record->GetDbId())));
  equal(top, zrstore::kHistoryRecordTypeDbId, om_text(to_ustring(type->GetDbId())));
  // History is matched by action name, so the names of the type's submit and import actions are
  // gathered first; without any, the query is not run.
  std::vector<const AdActionDef*> creating;
  for (const AdActionDef* action : type->GetActionDefs()) {
    if (action->GetType() == zr_action_type::kSubmit || action->GetType() == zr_action_type::kImport) {
      creating.push_back(action);
    }
  }
  if (creating.empty()) {
    return 0;
  }
  // A single creating action is one more condition beside the two ids. Several names, say of one
  // submit and one import action, get a node of their own, because one entry's action name cannot
  // equal them all.
  AdFilterNode* actions = creating.size() == 1 ? top : query->BuildFilter(top, 2, 0);
  for (const AdActionDef* action : creating) {
    equal(actions, zrstore::kHistoryActionName, action->GetName());
  }
  AdResultSetPtr rows = BuildResultSet(query);
  rows->Execute();
  std::u16string first;
  // Column 1 is the time field placed by AddFieldAt(1) above; the two numbers have to agree.
  if (rows->MoveNext() != 1 || !rows->GetColumnValue(1, first)) {
    return 0;
  }
  return core_time_to_seconds(from_om_text(first), local);
}

}  // namespace ZrRpc
