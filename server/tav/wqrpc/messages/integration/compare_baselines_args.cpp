/*
 * Decodes the paging part first; a resumed call ends there, leaving the mask and targets at their
 * defaults.
 */
#include "server/tav/wqrpc/messages/integration/compare_baselines_args.h"

namespace WqRpc {

bool_t CompareBaselinesArgs::xdr_operation(XDR* xdrs) {
  if (!xdr_interruptible(xdrs)) return 0;
  if (resuming()) return 1;
  return xdr_int(xdrs, &mask_) && xdr_target(xdrs) && second_.xdr_target(xdrs);
}

}  // namespace WqRpc
