// Handlers of the procedures that control the server and the client's session.
#ifndef ZRRPC_SESSION_HANDLERS_H
#define ZRRPC_SESSION_HANDLERS_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

// Procedure 1: stops the server and answers with an empty reply; with -just_exit ends the process at once,
// without a reply.
bool zrrpc_shutdown(XdrObject* arguments, XdrObject** result);

// Procedure 2: frees the state items the request names; the reply removes them while it is written.
bool zrrpc_delete_state(XdrObject* arguments, XdrObject** result);

// Procedure 5: logs the client on; the reply carries the handle of its new login session.
bool zrrpc_login(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif
