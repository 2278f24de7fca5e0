/*
 * Decodes a tag and two identifiers, then puts the tag in native form once all three have been
 * read. The accessors tell a caller which of the three the client gave.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_vob_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/wqrpc/messages/tag_text.h"
#include "server/tav/wqrpc/native_path.h"

namespace WqRpc {

bool_t ResolveVobArgs::xdr_operation(XDR* xdrs) {
  if (!TavCommon::xdr_ustring(xdrs, &tag_) || !TavRpc::xdr_oid(xdrs, &replica_oid_) ||
      !TavRpc::xdr_oid(xdrs, &family_oid_)) {
    return 0;
  }
  tag_ = native_path(tag_);
  return 1;
}

bool ResolveVobArgs::vob_tag(const char*& out) { return tag_text(tag_, buffer_, out); }

// `out` is untouched for a nil identifier, so the result must be checked before it is used.
bool ResolveVobArgs::replica_oid(Kesh::Oid& out) const {
  if (replica_oid_.is_nil()) return false;
  out = replica_oid_;
  return true;
}

bool ResolveVobArgs::family_oid(Kesh::Oid& out) const {
  if (family_oid_.is_nil()) return false;
  out = family_oid_;
  return true;
}

}  // namespace WqRpc
