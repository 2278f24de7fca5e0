// Writes the resource that an exception names into an error body; one encoder per resource kind.
#ifndef ZRRPC_RESOURCE_ENCODER_H
#define ZRRPC_RESOURCE_ENCODER_H

#include "xdr.h"

namespace Kesh {
class Resource;
}

namespace ZrRpc {

class ResourceEncoder {
public:
    virtual ~ResourceEncoder();
    // Writes one resource; returns success.
    virtual bool encode(XDR* xdrs, const Kesh::Resource* resource) = 0;
};

}  // namespace ZrRpc

#endif
