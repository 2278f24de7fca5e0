/*
 * Turns the object model's verdict on an edited record into null for a valid record, a set of
 * invalid fields, or a raised exception. The most specific answer wins: invalid fields first, then
 * a clash of display names, then the plain validation text. The set, null included, can go
 * straight to raise_invalid_field_values, which raises it as one exception.
 */
#include "server/tav/zrrpc/records/record_validation.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

constexpr int kMsgNotActionable = 48;
constexpr int kMsgValidateFailed = 49;
constexpr int kMsgSameDisplayName = 51;
constexpr int kMsgValidationError = 52;
constexpr int kReasonSameDisplayName = 70;
constexpr int kStatusNoSuchRecord = 1;

// Whether a failed validation may come from another record having the record's display name: a new
// stateless record, or one whose edit changed a unique-key field.
bool may_duplicate_display_name(const AdEntity& record) {
  if (record.GetType() != zr_entity_kind::kStateless) {
    return false;
  }
  if (record.GetActionType() == zr_action_type::kSubmit) {
    return true;
  }
  // For an edit, one updated key field is enough, matched by name; with the key untouched the
  // display name is not looked up.
  AdFieldInfoSetPtr updated = record.GetFieldValuesUpdatedThisAction();
  for (const AdFieldDef* key : record.GetEntityDef()->GetUniqueKeyFieldDefs()) {
    for (int i = 0; i < updated->GetLength(); ++i) {
      if (updated->GetItem(i)->GetName() == key->GetName()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

AdFieldInfoSetPtr validate_record(const AdEntityPtr& record, const AdSessionPtr& session) {
  if (!record->IsEditable()) {
    server_trace(0, "Info: validate_record(entity(%s) is not editable!)",
                 om_utf8(record->GetDisplayName()).c_str());
    raise_internal_error(Kesh::UMessage(zrrpc_catalogue, kMsgNotActionable));
  }
  std::u16string text;
  try {
    text = record->Validate();
  } catch (const PaMsgException& e) {
    server_trace(0, "Exception: PaMsgException is caught in validate_record(%s)",
                 om_utf8(e.GetMessageText()).c_str());
    // This call has to raise: if it returned, the text would still be empty and the record would
    // pass as valid.
    raise_conflict_from_core_exception(e, zrrpc_catalogue, kMsgValidateFailed, Kesh::UMessage::Arg());
  }
  if (text.empty()) {
    return nullptr;
  }
  server_trace(0, "Info: validate_record(get error msg: %s)", om_utf8(text).c_str());
  // When the object model can name the fields, they are returned and the text goes to the trace
  // only.
  AdFieldInfoSetPtr invalid = record->GetInvalidFieldValues();
  if (invalid && invalid->GetLength() > 0) {
    return invalid;
  }
  // The store is asked only after the cheaper test passes. Every status but 1, no such record,
  // counts as a clash.
  if (may_duplicate_display_name(*record) &&
      EntityExists(session, record->GetEntityDef(), record->GetDisplayName()) != kStatusNoSuchRecord) {
    server_trace(0, "Info: validate_record(msg record with same displayname exists!)");
    raise_reason(kReasonSameDisplayName, Kesh::UMessage(zrrpc_catalogue, kMsgSameDisplayName));
  }
  server_trace(0, "Info: validate_record(msg validation error for record deliver!)");
  raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, kMsgValidationError, from_om_text(text)));
}

void raise_invalid_field_values(const AdFieldInfoSetPtr& fields) {
  if (!fields) {
    return;
  }
  // One exception collects all the fields, so the client learns of them together and not one per
  // attempt.
  InvalidFieldsException exception;
  for (int i = 0; i < fields->GetLength(); ++i) {
    AdFieldInfoPtr field = fields->GetItem(i);
    exception.add_field(from_om_text(field->GetName()), field->GetType());
  }
  raise_invalid_fields(exception);
}

}  // namespace ZrRpc
