// Handlers of the database and administration procedures: get_all_dbsets (18), get_oplog_entries (24),
// upgrade_databases (26), zrrpc_get_userdb_description (27) and zrrpc_get_accessible_databases (28).
// Procedures 18, 27 and 28 need no login; the replies of 18 and 27 open their own object-model session
// while they are encoded.
#ifndef ZRRPC_DATABASE_HANDLERS_H
#define ZRRPC_DATABASE_HANDLERS_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

// Procedure 18.
bool zrrpc_get_all_dbsets(XdrObject* arguments, XdrObject** result);

// Procedure 24. Refusals, in the order they are checked: no action oplog in the database (reason 4,
// message 122), no right to read the range (reason 80, message 120), a start outside the range (reason 33,
// message 121). None of them is logged.
bool zrrpc_get_oplog_entries(XdrObject* arguments, XdrObject** result);

// Procedure 26. A refusal of the object model is reason 40 with message 143 and its text.
bool zrrpc_upgrade_databases(XdrObject* arguments, XdrObject** result);

// Procedure 27.
bool zrrpc_get_userdb_description(XdrObject* arguments, XdrObject** result);

// Procedure 28, without a login: the user databases a user may open, the master left out. With the
// security flag the password is checked; a refusal is a login error (reason 47, or 18 when the
// installation cannot be opened) carrying the database set. Without it the password is never passed on.
bool zrrpc_get_accessible_databases(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif
