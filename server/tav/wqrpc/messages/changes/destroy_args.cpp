/*
 * Decodes the target first, then the comment; a failed target read leaves the comment unread.
 */
#include "server/tav/wqrpc/messages/changes/destroy_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

bool_t DestroyArgs::xdr_operation(XDR* xdrs) {
  return xdr_target(xdrs) && TavCommon::xdr_ustring(xdrs, &comment_);
}

}  // namespace WqRpc
