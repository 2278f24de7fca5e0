// The root of every wire message of zrrpc, and the wire primitives that every message shares.
//
// Every wire operation returns a truth value: non-zero for success, 0 for failure; a failure makes its
// caller fail in turn, up to the dispatcher.
#ifndef ZRRPC_XDR_OBJECT_H
#define ZRRPC_XDR_OBJECT_H

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/common/xdr_object.h"

namespace Kesh {
class TAVException;
}  // namespace Kesh

namespace ZrRpc {

// The message root and the empty message both servers share.
using TavCommon::XdrObject;
using TavCommon::XdrVoid;

// A string as a byte count and its UTF-8 bytes, zero-padded to a multiple of four (the form both servers
// share).
using TavCommon::xdr_ustring;

// A one-byte boolean as an XDR boolean (decoding stores true exactly for the wire value 1).
inline bool_t xdr_cpp_bool(XDR* xdrs, bool* value) { return TavCommon::xdr_byte_bool(xdrs, value); }

// The error form that a result writes in place of its data: TRUE and then the error body. Only encodes.
bool_t xdr_error_result(XDR* xdrs, const Kesh::TAVException* exception);

// Traces the exception under `method`, then writes xdr_error_result. For results that do their work while
// they encode and so write their own leading flag.
bool_t xdr_error_reply(const char* method, XDR* xdrs, const Kesh::TAVException* exception);

// Property value-type codes with a meaning of their own to the procedure handlers.
constexpr int VALUE_TYPE_EMPTY = 100002;
constexpr int VALUE_TYPE_ERROR = 100013;
constexpr int VALUE_TYPE_REMOVE = 100015;

}  // namespace ZrRpc

#endif
