/*
 * Supplies the operation's own step of SessionArg::xdr: one path text, handled through pathname_.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

bool_t ResolveVobObjectArgs::xdr_operation(XDR* xdrs) { return TavCommon::xdr_ustring(xdrs, &pathname_); }

}  // namespace WqRpc
