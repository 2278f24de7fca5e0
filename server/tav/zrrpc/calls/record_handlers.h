// The handlers of the procedures that act on single records: validate_action (11), validate_record_props
// (12), fire_hook (16), fire_script_alias (17), get_rec_family_info (19), find_record (23) and
// revert_record (29), and the record case of create_temp (9), which opens a temporary edit of a stored
// record under a state item.
#ifndef ZRRPC_RECORD_HANDLERS_H
#define ZRRPC_RECORD_HANDLERS_H

#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

class CreateTempArgs;

bool zrrpc_validate_action(XdrObject* arguments, XdrObject** result);
bool zrrpc_validate_record_props(XdrObject* arguments, XdrObject** result);
bool zrrpc_fire_hook(XdrObject* arguments, XdrObject** result);
bool zrrpc_fire_script_alias(XdrObject* arguments, XdrObject** result);
bool zrrpc_get_rec_family_info(XdrObject* arguments, XdrObject** result);
bool zrrpc_find_record(XdrObject* arguments, XdrObject** result);
bool zrrpc_revert_record(XdrObject* arguments, XdrObject** result);

// The record case of create_temp: opens the record's edit under the request's action (the record type's
// modify action when the request names none), or reuses the edit open under it, and answers the new
// RecordStateItem with the record's name text and id text. Refusals: reason 81 without a usable action,
// reason 4 with message 134 for a duplicate action without a record to duplicate, reason 4 with message 45
// for an action of another kind, reason 17 with message 47 when the object model refuses the edit, and those
// of check_action_legal.
XdrObject* zrrpc_create_temp_record(CreateTempArgs& request);

}  // namespace ZrRpc

#endif
