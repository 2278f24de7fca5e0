// Handlers of the procedures that control the server and the client's session.
#ifndef ZRRPC_SESSION_HANDLERS_H
#define ZRRPC_SESSION_HANDLERS_H

namespace ZrRpc {

class XdrObject;

// Procedure 1: stops the server and answers with an empty reply; with -just_exit ends the process at once,
// without a reply.
bool zrrpc_shutdown(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif
