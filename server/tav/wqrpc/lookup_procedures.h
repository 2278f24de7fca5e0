// Handlers of the look-up procedures of wqrpc that are served so far.
#ifndef WQRPC_LOOKUP_PROCEDURES_H
#define WQRPC_LOOKUP_PROCEDURES_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

using TavCommon::XdrObject;

// Procedure 10: opens the view the arguments name, resolves the path in it (following a symbolic link when
// the flag is set) and answers the file-system handle, with the link's text when the flag is set.
bool resolve_pathname(XdrObject* arguments, XdrObject** result);

// Procedure 13: closes the repository handles not in use and answers the empty reply (no bytes at all).
bool free_idle_resources(XdrObject* arguments, XdrObject** result);

}  // namespace WqRpc

#endif
