// Writes the resource that an exception names into an error body; one encoder per resource kind.
#ifndef ZRRPC_RESOURCE_ENCODER_H
#define ZRRPC_RESOURCE_ENCODER_H

#include "server/tav/common/exception_wire.h"

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace Kesh {
class Resource;
}

namespace ZrRpc {

// One encoder per resource kind (the shared base).
using TavCommon::ResourceEncoder;

// The encoder of this server's resources (kind 1): the wire resource type, then the target reference's own
// wire form. Anything but a TargetResourceArg is refused and nothing is written. Stateless: one instance
// serves every worker.
class ZrRpcResourceEncoder : public ResourceEncoder {
 public:
  bool encode(XDR* xdrs, const Kesh::Resource* resource) override;
};

// The wire resource type of a reference type from 29 to 48; -1 for 33 and types outside the range.
int wire_resource_type(int type);

}  // namespace ZrRpc

#endif
