/*
 * Decodes into a local first, so a failed read leaves the stored text as it was.
 */
#include "server/tav/wqrpc/messages/listings/get_all_vobs_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/native_string.h"

namespace WqRpc {

bool_t GetAllVobsArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return xdrs->x_op == XDR_FREE;
  Kesh::UString text;
  if (!xdr_correlator(xdrs) || !TavCommon::xdr_ustring(xdrs, &text)) return 0;
  NativeString native(text);
  // A std::string must not be built from a null pointer, so a null conversion becomes the empty
  // text.
  view_uuid_ = native.get() != nullptr ? native.get() : "";
  return 1;
}

}  // namespace WqRpc
