// The error body of zrrpc: the shared form (server/tav/common/exception_wire.h) with the message in the
// client's locale and the kinds of the ZrRpcException family. Also the process-wide registry of resource
// encoders.
//
// Error body, in wire order: reason code (enum), message (string), the resource as its kind's encoder
// writes it or the enum -1, the number of causes (int), each cause as a complete error body, the exception
// kind (enum) and the fields of that kind.
#ifndef ZRRPC_EXCEPTION_ENCODER_H
#define ZRRPC_EXCEPTION_ENCODER_H

#include "server/tav/common/exception_wire.h"

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace Kesh {
class TAVException;
}

namespace ZrRpc {

// Enters the encoder for a resource kind; the first encoder of a kind stays. Called during start-up only,
// before the workers run; the registry does not own the encoders, which live until the process ends.
using TavCommon::register_resource_encoder;

// This server's form of the error body.
const TavCommon::ExceptionWireForm& exception_wire_form();

// Writes one complete error body. Decoding fails at once (the server never reads error bodies); freeing
// succeeds and does nothing.
bool xdr_exception(XDR* xdrs, const Kesh::TAVException* exception);

// Writes the reason, message, resource, cause count and causes of an error body.
bool xdr_tav_exception(XDR* xdrs, const Kesh::TAVException* exception);

}  // namespace ZrRpc

#endif
