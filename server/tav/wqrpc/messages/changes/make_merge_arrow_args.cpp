/*
 * Reads two targets in wire order, stopping at the first failure.
 */
#include "server/tav/wqrpc/messages/changes/make_merge_arrow_args.h"

namespace WqRpc {

bool_t MakeMergeArrowArgs::xdr_operation(XDR* xdrs) { return xdr_target(xdrs) && to_.xdr_target(xdrs); }

}  // namespace WqRpc
