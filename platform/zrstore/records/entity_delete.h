// Deleting a stored record through one of its record type's delete actions. Failures are thrown as
// PaMsgException.
#ifndef ZRSTORE_ENTITY_DELETE_H
#define ZRSTORE_ENTITY_DELETE_H

#include "platform/zrstore/records/ad_entity.h"

// Deletes the record with its field values, history and attachments; values of other records that referred
// to it are dropped. The action must be a delete action of the record's type that the user may run (its
// access groups, if any, include one of the user's; a super user may run any): otherwise
// zr_msg::kMissingPrivileges. A missing record or action, an action of another type or of another record
// type, or a record being edited fails with zr_msg::kInvalidArgument. Answers an empty text.
std::u16string DeleteEntity(const AdSessionPtr& session, const AdEntityPtr& record,
                            const AdActionDef* action);

#endif  // ZRSTORE_ENTITY_DELETE_H
