/*
 * Decodes a tag and an identifier, puts the tag in native form once both have been read, and lets
 * callers ask which of them was given.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_view_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/messages/tag_text.h"
#include "server/tav/wqrpc/native_path.h"

namespace WqRpc {

bool_t ResolveViewArgs::xdr_operation(XDR* xdrs) {
  if (!TavCommon::xdr_ustring(xdrs, &tag_) || !TavRpc::xdr_oid(xdrs, &view_uuid_)) return 0;
  tag_ = native_path(tag_);
  return 1;
}

bool ResolveViewArgs::view_tag(const char*& out) { return tag_text(tag_, buffer_, out); }

// `out` keeps its old value when the result is false.
bool ResolveViewArgs::view_uuid(Kesh::Oid& out) const {
  if (view_uuid_.is_nil()) return false;
  out = view_uuid_;
  return true;
}

}  // namespace WqRpc
