// Handler of deliver_change_context (procedure 10): refuses a locked user database, else answers with the
// reply that performs the request's operations while it is encoded.
#ifndef ZRRPC_DELIVER_CHANGE_CONTEXT_HANDLER_H
#define ZRRPC_DELIVER_CHANGE_CONTEXT_HANDLER_H

#include "server/tav/common/xdr_object.h"

namespace ZrRpc {

using TavCommon::XdrObject;

// A locked user database raises LockedDatabaseException (reason 31); nothing is delivered here.
bool zrrpc_deliver_change_context(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif
