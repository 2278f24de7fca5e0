// Opening an edit of a stored record: the record becomes editable until it is reverted or committed. The
// action's initialisation hooks run as the edit opens. Failures are thrown as PaMsgException.
#ifndef ZRSTORE_ENTITY_EDIT_H
#define ZRSTORE_ENTITY_EDIT_H

#include "platform/zrstore/records/ad_entity.h"

// Opens an edit of the record under one of its record type's actions. Only modify and change-state actions
// edit a stored record; a change-state action must list the record's state among its source states. An
// action of another record type, a record already being edited or a missing record or action fails with
// zr_msg::kInvalidArgument.
void EditEntity(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action);

// Opens an edit under a duplicate action that marks the record as a duplicate of original when it is
// committed. The action must be a duplicate action of the record's type that applies in the record's state;
// the original must be another stored record. The last argument is accepted for the callers' sake.
void MarkEntityAsDuplicate(const AdSessionPtr& session, const AdEntityPtr& record,
                           const AdEntityPtr& original, const AdActionDef* action, int);
// Opens an edit under an unduplicate action that removes the record's duplicate mark when it is committed.
void UnmarkEntityAsDuplicate(const AdSessionPtr& session, const AdEntityPtr& record,
                             const AdActionDef* action);

// The name of an action type (zr_action_type): "submit", "modify", "change-state", "duplicate",
// "unduplicate", "import", "delete", "base", "record-script-alias", "copy"; "unknown" for any other.
std::u16string AdActionTypeToString(int action_type);

#endif  // ZRSTORE_ENTITY_EDIT_H
