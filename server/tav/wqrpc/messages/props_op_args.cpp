#include "server/tav/wqrpc/messages/props_op_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/props/props_resource.h"

#include "lib/pellutil/tav_exception.h"

namespace WqRpc {

PropsOpArgs::PropsOpArgs() = default;

PropsOpArgs::~PropsOpArgs() = default;

bool_t PropsOpArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  return xdr_correlator(xdrs) && xdr_domain_bool(xdrs) && SessionArg::xdr(xdrs);
}

bool PropsOpArgs::omits_correlator() const { return true; }

Kesh::UString PropsOpArgs::arm_uri() {
  // The URI only labels the call's ARM transaction: a target without one gives none rather than failing
  // the call.
  try {
    return target().uri();
  } catch (const Kesh::TAVException&) {
    return Kesh::UString();
  }
}

bool_t PropsOpArgs::xdr_domain_bool(XDR* xdrs) {
  bool domain = false;
  return TavCommon::xdr_byte_bool(xdrs, &domain) && domain;
}

TavRpc::PropsResource* PropsOpArgs::make_props_resource() {
  return PropsResource::getResource(target(), type());
}

}  // namespace WqRpc
