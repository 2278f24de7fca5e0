#include "server/tav/wqrpc/resource_encoder.h"

#include "lib/pellutil/tav_exception.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"

namespace WqRpc {

bool WqRpcResourceEncoder::xdr_resource(XDR* xdrs, const Kesh::Resource* resource) {
  const auto* target = dynamic_cast<const TargetResourceArg*>(resource);
  if (target == nullptr) return false;
  enum_t code = client_resource_code(target->type());
  if (!xdr_enum(xdrs, &code)) return false;
  // The encoding does not change the target; the wire routine is only declared for both directions.
  TargetResourceArg copy(*target);
  try {
    return copy.xdr(xdrs) != 0;
  } catch (const Kesh::TAVException&) {
    // A target that refuses its encoding (a file-system handle or a view path) fails the error body here,
    // where the exception encoder sees a failed write, rather than unwinding out of the reply.
    return false;
  }
}

}  // namespace WqRpc
