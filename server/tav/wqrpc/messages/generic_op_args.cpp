/*
 * Decodes a typed target and, on request, its context, both held by target_.
 */
#include "server/tav/wqrpc/messages/generic_op_args.h"

#include <memory>

namespace WqRpc {

GenericOpArgs::~GenericOpArgs() = default;

bool_t GenericOpArgs::xdr_target(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  enum_t type = 0;
  if (!xdr_enum(xdrs, &type)) return 0;
  type_ = type;
  // Set before decoding, because the target is read according to its type.
  target_.set_type(type);
  return target_.xdr(xdrs);
}

bool_t GenericOpArgs::xdr_wq_context(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  enum_t context_type = 0;
  if (!xdr_enum(xdrs, &context_type)) return 0;
  auto context = std::make_unique<TargetResourceArg>();
  TargetResourceArg* read = context.get();
  // Ownership moves to target_ before the read, so a context that fails to decode is still
  // released with it.
  target_.set_context(context_type, std::move(context));
  return read->xdr(xdrs);
}

SUM_View GenericOpArgs::target_view() {
  SUM_View view;
  target_.view(view);
  return view;
}

}  // namespace WqRpc
