// The encoder of the program's resources (resource kind 3), registered at start-up: it writes the object
// reference an exception names into the error body. Only the program's target references are written; any
// other resource is refused (false), which fails the reply. No target reference exists before the program's
// request messages do, so until then every resource of kind 3 is refused.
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
