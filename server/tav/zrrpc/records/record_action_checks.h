// The checks before an action is started on a record: whether the user database is locked, and whether the
// action may be started on the record now.
#ifndef ZRRPC_RECORD_ACTION_CHECKS_H
#define ZRRPC_RECORD_ACTION_CHECKS_H

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

// Whether the session's user database is locked against changes. A failure of the object model raises
// reason 40 with message 47.
bool is_user_database_locked(const AdSessionPtr& session);

// True when the action must be started on the record, false when the record is already being edited under
// it (or under any action, for a modify action). Raises LockedDatabaseException (31) for a locked database,
// reason 1 for a record being edited under another action, reason 5 for a transition from a state that is
// not one of its source states, and, for an action that is not legal now, reason 37 (a transition or a
// modify action) or reason 4; all with an empty message.
bool check_action_legal(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action);

}  // namespace ZrRpc

#endif
