/*
 * Two leading values land in locals and are dropped; only the target outlives the call.
 */
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_args.h"

namespace WqRpc {

bool_t WqGetMyActivityListArgs::xdr_operation(XDR* xdrs) {
  int ignored_int = 0;
  bool_t ignored_bool = 0;
  return xdr_int(xdrs, &ignored_int) && xdr_bool(xdrs, &ignored_bool) && xdr_target(xdrs);
}

}  // namespace WqRpc
