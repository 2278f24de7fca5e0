// Opening an edit of a stored record: the record becomes editable until it is reverted (or, later,
// committed). Failures are thrown as PaMsgException.
#pragma once

#include "platform/zrstore/ad_entity.h"

// Opens an edit of the record under one of its record type's actions. Only modify and change-state actions
// edit a stored record; a change-state action must list the record's state among its source states. An
// action of another record type, a record already being edited or a missing record or action fails with
// zr_msg::kInvalidArgument.
void EditEntity(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action);
