// Handlers of the look-up procedures of wqrpc that are served so far.
#ifndef WQRPC_LOOKUP_PROCEDURES_H
#define WQRPC_LOOKUP_PROCEDURES_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

using TavCommon::XdrObject;

// Procedure 13: closes the repository handles not in use and answers the empty reply (no bytes at all).
bool free_idle_resources(XdrObject* arguments, XdrObject** result);

}  // namespace WqRpc

#endif
