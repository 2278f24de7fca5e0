#include "server/tav/wqrpc/resource_encoder.h"

namespace WqRpc {

bool WqRpcResourceEncoder::xdr_resource(XDR* xdrs, const Kesh::Resource* resource) {
  (void)xdrs;
  (void)resource;
  return false;
}

}  // namespace WqRpc
