/*
 * Decides whether an action may start on a record, and raises a reason when it may not.
 * check_action_legal first refuses a locked user database, then settles a record that is already
 * editable without consulting the legal actions, and only then tests the source state and the
 * legal list. It answers true for an action found in that list, and false for an editable record
 * when the action is a modify or the one already under way.
 */
#include "server/tav/zrrpc/records/record_action_checks.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

constexpr int kReasonEditedElsewhere = 1;
constexpr int kReasonWrongState = 5;
constexpr int kReasonNotLegalNow = 37;
constexpr int kMsgUnexpected = 47;

// Change-state, duplicate and unduplicate actions move a record between states.
bool is_transition(const AdActionDef* action) {
  switch (action->GetType()) {
    case zr_action_type::kChangeState:
    case zr_action_type::kDuplicate:
    case zr_action_type::kUnduplicate: return true;
    default: return false;
  }
}

bool is_source_state(const AdActionDef* action, const AdStateDef* state) {
  // An empty source list admits any state, even a null one; with a non-empty list a null state
  // never matches.
  const std::vector<std::u16string>& from = action->GetSourceStateNames();
  return from.empty() ||
         (state != nullptr && std::find(from.begin(), from.end(), state->GetName()) != from.end());
}

}  // namespace

bool is_user_database_locked(const AdSessionPtr& session) {
  try {
    return AdConnectionMgr::IsUserDatabaseLocked(session->GetDbConn()) != 0;
  } catch (const PaMsgException& e) {
    raise_from_core_exception(e, 40, zrrpc_catalogue, kMsgUnexpected, Kesh::UMessage::Arg());
  }
}

bool check_action_legal(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action) {
  if (is_user_database_locked(session)) {
    raise_locked_database();
  }
  if (record->IsEditable()) {
    if (action->GetType() == zr_action_type::kModify) {
      return false;
    }
    const AdActionDef* current = record->GetActionDef();
    if (current == nullptr || current->GetDbId() != action->GetDbId()) {
      raise_reason(kReasonEditedElsewhere);
    }
    return false;
  }
  // Tested before the legal list, so that a transition from the wrong state raises 5 rather than
  // the 37 it could get below.
  if (is_transition(action) && !is_source_state(action, record->LookupState())) {
    raise_reason(kReasonWrongState);
  }
  AdActionDefSetPtr legal = GetLegalActionDefs(session, record);
  for (int i = 0; legal && i < legal->GetLength(); ++i) {
    // This compares addresses: action must be the very object the set holds, not another
    // definition with the same id.
    if (legal->GetItem(i) == action) {
      return true;
    }
  }
  raise_reason(is_transition(action) || action->GetType() == zr_action_type::kModify ? kReasonNotLegalNow
                                                                                     : REASON_BAD_REQUEST);
}

}  // namespace ZrRpc
