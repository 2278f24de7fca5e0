/*
 * Carries out the record procedures: checking an action, validating fields, firing hooks and
 * script aliases, finding, reverting and opening records for editing. A handler casts and traces
 * its request, resolves the record and action through it, calls the object model, and creates the
 * reply as its last step, so an exception leaves no reply behind. Object model exceptions caught
 * here are turned into reasons or conflicts with a catalogue message. The temporary-record
 * function differs in taking a typed request and returning its reply directly.
 */
#include "server/tav/zrrpc/calls/record_handlers.h"

#include "server/tav/zrrpc/calls/query_messages.h"
#include "server/tav/zrrpc/calls/record_messages.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/records/field_changed_tracker.h"
#include "server/tav/zrrpc/records/record_action_checks.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/records/record_validation.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

// Three separate number spaces follow. The kReason values go to raise_reason, the kMsg values
// select a text in zrrpc_catalogue, and the kCore value is compared with the message id of an
// object model exception.
constexpr int kReasonEditedElsewhere = 1;
constexpr int kReasonNotFound = 37;
constexpr int kReasonNoAction = 81;
constexpr int kMsgNotSupportedForModify = 45;
constexpr int kMsgUnexpected = 47;
constexpr int kMsgNotADeleteAction = 61;
constexpr int kMsgNotImplemented = 62;
constexpr int kMsgFireHookFailed = 72;
constexpr int kMsgFireScriptAliasFailed = 87;
constexpr int kMsgDuplicateNeedsRecord = 134;
constexpr int kMsgFindRecordFailed = 141;
constexpr int kCoreMissingPrivileges = 14137;

std::string message_text(const Kesh::TAVException& e) { return om_utf8(om_text(e.msg())); }

// "<record type>/<record name as a selector segment>" and "<record type dbid>/<record dbid>".
Kesh::UString record_name_text(const AdEntity& record) {
  // Only the display name goes through the segment encoding; the type name is joined as it is.
  return from_om_text(record.GetEntityDef()->GetName()) + utext("/") +
         Kesh::Selector::encode_segment(from_om_text(record.GetDisplayName()));
}

// A record with id 33017 of the type with id 16 gives "16/33017".
Kesh::UString record_id_text(const AdEntity& record) {
  return to_ustring(record.GetEntityDef()->GetDbId()) + utext("/") + to_ustring(record.GetDbId());
}

// The object model's find scope of a find mode; a mode outside the three tags sets none and is refused.
int find_scope(int find_mode) {
  // Scope 3 is the sum of the stateful scope 1 and the stateless scope 2. The default branch has
  // no return because raise_reason leaves by an exception.
  switch (find_mode) {
    case Kesh::XmlTag::CTG_FIND_ANY_RECORD: return 3;
    case Kesh::XmlTag::CTG_FIND_STATEFUL_RECORDS: return 1;
    case Kesh::XmlTag::CTG_FIND_STATELESS_RECORDS: return 2;
    default: raise_reason(REASON_BAD_REQUEST);
  }
}

}  // namespace

// Accepts delete actions only, and changes nothing: success is an empty reply. The record, the
// action and the legality check come before the try block, so their exceptions pass through
// without the tracing and translation done below.
bool zrrpc_validate_action(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<ValidateActionArgs>(arguments, "ValidateActionArgs", "zrrpc_validate_action");
  AdEntityPtr record = request->record();
  const AdActionDef* action = request->action_def();
  if (!check_action_legal(request->ad_session(), record, action)) {
    server_trace(0, "Info: zrrpc_validate_action(already being edited!)");
    raise_reason(kReasonEditedElsewhere);
  }
  try {
    // The type named in the request and the type of the resolved definition are checked
    // separately. A request for modify ends as an internal error with message 62; a request for
    // delete whose definition has another type ends as a bad request with message 61.
    if (request->action_type() != zr_action_type::kDelete) {
      server_trace(0, "Info: zrrpc_validate_action(msg not implement yet!)");
      raise_internal_error(Kesh::UMessage(zrrpc_catalogue, kMsgNotImplemented));
    }
    if (action->GetType() != zr_action_type::kDelete) {
      server_trace(0, "Info: zrrpc_validate_action(msg not a deletion action!)");
      raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, kMsgNotADeleteAction));
    }
  } catch (const Kesh::TAVException& e) {
    server_trace(0, "Exception: TAVException is caught in zrrpc_validate_action(%s)",
                 message_text(e).c_str());
    // Rethrown unchanged, so the reason it carries is kept; the catch is there for the trace line.
    throw;
  } catch (const PaMsgException& e) {
    server_trace(0, "Exception: PaMsgException is caught in zrrpc_validate_action(%s)",
                 om_utf8(e.GetMessageText()).c_str());
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
  }
  *result = new XdrVoid();
  return true;
}

bool zrrpc_validate_record_props(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<ValidateRecordPropsArgs>(arguments, "ValidateRecordPropsArgs",
                                                          "zrrpc_validate_record_props");
  AdEntityPtr record = request->record();
  // The validation result goes straight to the raising function, so the empty reply below is
  // reached only when that function returns normally.
  raise_invalid_field_values(validate_record(record, request->ad_session()));
  *result = new XdrVoid();
  return true;
}

// Works on a record that the client holds by handle or on one resolved from the request. The reply
// receives the hook's result together with the state item and, when side effects were asked for,
// the tracker that watched the hook run.
bool zrrpc_fire_hook(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<FireHookArgs>(arguments, "FireHookArgs", "zrrpc_fire_hook");
  const AdHookDef* hook = request->hook_def();
  const bool by_handle = request->is_state_item();
  std::shared_ptr<RecordStateItem> item;
  // With a handle, the existing state item is shared, so the hook acts on the record held there.
  // Otherwise a new item is wrapped around the record, which gives the code below one way to reach
  // it.
  if (by_handle) {
    item = request->record_state_item();
  } else {
    item = std::make_shared<RecordStateItem>(request->record(request->ad_session()));
  }
  const AdEntityPtr& record = item->entity();
  std::unique_ptr<FieldChangedTracker> tracker;
  if (request->get_side_effects()) {
    // The tracker is built on a raw pointer to the item, so the item must stay alive as long as
    // the tracker; both are handed to the reply. Tracking has to start before the hook fires, or
    // the hook's changes would come before the starting point.
    tracker.reset(new FieldChangedTracker(item.get()));
    tracker->start_tracking();
    if (record->IsEditable()) {
      record->BeginNewFieldUpdateGroup();
    }
  }
  std::u16string hook_result;
  std::u16string unused;
  try {
    record->FireNamedHook(hook->GetName(), om_text(request->param()), hook_result, unused);
  } catch (const PaMsgException& e) {
    raise_conflict_from_core_exception(e, zrrpc_catalogue, kMsgFireHookFailed, Kesh::UMessage::Arg());
  }
  // Read after the hook has run, so it reflects the state the hook left. By handle, both flags are
  // false. Otherwise an editable record gives editable true and owns false, and a record that is
  // not editable gives the reverse.
  const bool editable = by_handle ? false : record->IsEditable();
  const bool owns = !by_handle && !editable;
  *result = new FireHookResp(from_om_text(hook_result), editable, item, owns, std::move(tracker));
  return true;
}

// The script can fail in two ways, by a thrown exception or by a text in the error output. Both
// become a conflict with message 87, and in the second case script_result is dropped.
bool zrrpc_fire_script_alias(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<FireScriptAliasArgs>(arguments, "FireScriptAliasArgs", "zrrpc_fire_script_alias");
  std::u16string script_result;
  std::u16string error;
  try {
    FireRecordHookAlias(request->ad_session(), request->record(), request->action_def(), script_result,
                        error);
  } catch (const PaMsgException& e) {
    raise_conflict_from_core_exception(e, zrrpc_catalogue, kMsgFireScriptAliasFailed, Kesh::UMessage::Arg());
  }
  if (!error.empty()) {
    raise_conflict(Kesh::UMessage(zrrpc_catalogue, kMsgFireScriptAliasFailed, from_om_text(error)));
  }
  *result = new FireScriptAliasResp(from_om_text(script_result));
  return true;
}

bool zrrpc_get_rec_family_info(XdrObject* arguments, XdrObject** result) {
  // The families are worked out from the request by a static method, and the reply is built from
  // its result.
  auto* request =
      traced_request<GetRecFamilyInfoArgs>(arguments, "GetRecFamilyInfoArgs", "zrrpc_get_rec_family_info");
  *result = new GetRecFamilyInfoResp(GetRecFamilyInfoResp::families_of(*request));
  return true;
}

// Searches in two steps: first the record type, among the requested ones, that has the given id or
// name, then the record of that type. A null type or a null record is not an error; found stays
// null and the reply is FALSE.
bool zrrpc_find_record(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<FindRecordArgs>(arguments, "FindRecordArgs", "zrrpc_find_record");
  ZRSmartPtr<ZRSession> session = request->login_session().session();
  // Evaluated before the search, so an unknown find mode is refused as a bad request before any
  // location is resolved.
  const int scope = find_scope(request->find_mode());
  AdEntityPtr found;
  try {
    std::vector<std::u16string> names;
    for (FindRecordArgs::LocIter loc = request->locs_begin(); loc != request->locs_end(); ++loc) {
      // The iterator gives read-only access, so the type is resolved on a local copy of the
      // target. The session lookups take type names, not ids.
      TargetResourceArg location = *loc;
      names.push_back(location.entity_def(request->ad_session())->GetName());
    }
    // The same flag picks the lookup here and in the fetch below, so both steps use the identifier
    // the request carried; the other one is 0 or empty.
    ZRSmartPtr<ZREntityDef> type = request->is_dbid()
                                       ? session->GetEntityDefOfDbId(request->dbid(), names, scope)
                                       : session->GetEntityDefOfName(om_text(request->name()), names, scope);
    if (type != nullptr) {
      ZRSmartPtr<ZREntity> record;
      try {
        record = request->is_dbid() ? session->GetEntityByDbId(type->GetName(), request->dbid())
                                    : session->GetEntity(type->GetName(), om_text(request->name()));
      } catch (const ZRException& e) {
        // A record the user lacks privileges for is answered with the not-found reason instead of
        // the error text from the object model. Other failures of the fetch become internal errors
        // that include that text.
        if (e.GetMsgId() == kCoreMissingPrivileges) {
          raise_reason(kReasonNotFound);
        }
        raise_reason(REASON_INTERNAL_ERROR,
                     Kesh::UMessage(zrrpc_catalogue, kMsgFindRecordFailed, from_om_text(e.GetErrorString())));
      }
      if (record != nullptr) {
        found = record->GetReal();
      }
    }
  } catch (const ZRException& e) {
    // Covers failures while resolving the locations or choosing the type, reported with the same
    // message 141 as a failed fetch.
    raise_reason(REASON_INTERNAL_ERROR,
                 Kesh::UMessage(zrrpc_catalogue, kMsgFindRecordFailed, from_om_text(e.GetErrorString())));
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgFindRecordFailed, Kesh::UMessage::Arg());
  }
  *result = new FindRecordResp(found);
  return true;
}

bool zrrpc_revert_record(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<RevertRecordArgs>(arguments, "RevertRecordArgs", "zrrpc_revert_record");
  AdEntityPtr record = request->record();
  // A request that resolves to no record has nothing to revert and still succeeds with the empty
  // reply.
  if (record) {
    revert_record_edit(record, request->ad_session());
  }
  *result = new XdrVoid();
  return true;
}

// Opens a record under an action and wraps it in a state item for the reply. The action comes from
// the request or, if none is given, is the record type's own modify action; failing to find either
// one gives the same reason, 81.
XdrObject* zrrpc_create_temp_record(CreateTempArgs& request) {
  const AdSessionPtr session = request.ad_session();
  AdEntityPtr record = request.record(session);
  const AdActionDef* action = nullptr;
  if (request.has_action()) {
    try {
      action = request.action_def();
    } catch (const ZRNotFoundException& e) {
      server_trace(0, "Exception: NotFoundException is caught zrrpc_create_temp_record(%s)",
                   message_text(e).c_str());
      raise_reason(kReasonNoAction);
    }
  } else {
    action = record->GetEntityDef()->LookupActionDef(zr_action_type::kModify);
    if (action == nullptr) {
      server_trace(0, "Info: zrrpc_create_temp_record(action def is zero!)");
      raise_reason(kReasonNoAction);
    }
  }
  try {
    // A false result skips the switch without an error, unlike in zrrpc_validate_action, where it
    // raises a reason. The record then goes into the state item as it stands.
    if (check_action_legal(session, record, action)) {
      switch (action->GetType()) {
        case zr_action_type::kModify:
        case zr_action_type::kChangeState: EditEntity(session, record, action); break;
        case zr_action_type::kDuplicate: {
          // Marking a duplicate needs a second record, the original, which the other actions do
          // not use. Without it the request is refused before the record is changed.
          AdEntityPtr original = request.source_record();
          if (!original) {
            server_trace(0, "Info: zrrpc_create_temp_record(can't get duplicate ptr!)");
            raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, kMsgDuplicateNeedsRecord));
          }
          MarkEntityAsDuplicate(session, record, original, action, 0);
          break;
        }
        case zr_action_type::kUnduplicate: UnmarkEntityAsDuplicate(session, record, action); break;
        default:
          server_trace(0, "Info: zrrpc_create_temp_record(msg action not supported for modify!)");
          raise_reason(REASON_BAD_REQUEST,
                       Kesh::UMessage(zrrpc_catalogue, kMsgNotSupportedForModify,
                                      from_om_text(AdActionTypeToString(action->GetType()))));
      }
    }
  } catch (const Kesh::TAVException& e) {
    server_trace(0, "Exception: TAVExcepton is caught in zrrpc_create_temp_record(%s)",
                 message_text(e).c_str());
    throw;
  } catch (const PaMsgException& e) {
    server_trace(0, "Exception: PaMsgException is caught in zrrpc_create_temp_record(%s)",
                 om_utf8(e.GetMessageText()).c_str());
    // Reported as a conflict, whereas zrrpc_validate_action turns the same exception type into an
    // internal error; both use message 47.
    raise_conflict_from_core_exception(e, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
  }
  // Built after the action has been applied, so the name and id texts are read from the record in
  // its opened state.
  StateItemPtr item = std::make_shared<RecordStateItem>(record);
  return new CreateTempResp(item, record_name_text(*record), record_id_text(*record));
}

}  // namespace ZrRpc
