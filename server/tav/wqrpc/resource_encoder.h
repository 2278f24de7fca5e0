// The encoder of the program's resources (resource kind 3), registered at start-up: it writes the target an
// exception names into the error body as the client's resource code of the target's type (an enum,
// target_types.h) and the target's own wire form. Anything but a target reference, and a target whose wire
// form cannot be written (one addressed by a file-system handle or a view path), is refused (false), which
// fails the reply.
#ifndef WQRPC_RESOURCE_ENCODER_H
#define WQRPC_RESOURCE_ENCODER_H

#include "server/tav/tavrpc/exception_encoder.h"

namespace WqRpc {

class WqRpcResourceEncoder : public TavRpc::ResourceEncoder {
 public:
  bool xdr_resource(XDR* xdrs, const Kesh::Resource* resource) override;
};

}  // namespace WqRpc

#endif
