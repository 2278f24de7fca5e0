/*
 * Sends the object kind, the handle and an optional text, all from values stored by the
 * constructor.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_resp.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

ResolvePathnameResp::ResolvePathnameResp(const FsoHandle& handle, bool has_text, const Kesh::UString& text)
    : handle_(handle), has_text_(has_text), text_(text) {
  fso_type_ = handle_.fso_type();
  encoded_ = handle_.prepare_encoding();
}

bool_t ResolvePathnameResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  enum_t kind = fso_type_;
  bool has_text = has_text_;
  if (!xdr_enum(xdrs, &kind) || !handle_.write(xdrs, encoded_) ||
      !TavCommon::xdr_byte_bool(xdrs, &has_text)) {
    return 0;
  }
  // With a false flag the reply ends here; an empty text with a true flag still goes out, as a
  // string of length zero.
  return !has_text || TavCommon::xdr_ustring(xdrs, &text_);
}

}  // namespace WqRpc
