/*
 * Reads the operation's fields in wire order and keeps the kind only when all of them have
 * decoded.
 */
#include "server/tav/wqrpc/messages/listings/is_type_visible_args.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

bool_t IsTypeVisibleArgs::xdr_operation(XDR* xdrs) {
  enum_t kind = 0;
  if (!xdr_target(xdrs) || !TavCommon::xdr_ustring(xdrs, &type_name_) || !xdr_enum(xdrs, &kind)) return 0;
  type_kind_ = kind;
  return 1;
}

}  // namespace WqRpc
