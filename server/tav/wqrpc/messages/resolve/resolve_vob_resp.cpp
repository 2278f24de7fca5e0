/*
 * Encodes one of two reply shapes, chosen by which constructor made the object. A found repository
 * goes out as FALSE, region, tag and two oids; a failed lookup goes out as TRUE and an encoded
 * exception. In the second shape tag_ holds the name that was asked for, and the other texts and
 * oids are left unset and unsent.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_vob_resp.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

namespace WqRpc {

ResolveVobResp::ResolveVobResp(const Kesh::UString& region, const Kesh::UString& tag,
                               const Kesh::Oid& replica_oid, const Kesh::Oid& family_oid)
    : not_found_(false), region_(region), tag_(tag), replica_oid_(replica_oid), family_oid_(family_oid) {}

ResolveVobResp::ResolveVobResp(const Kesh::UString& name) : not_found_(true), tag_(name) {}

bool_t ResolveVobResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  bool_t flag = not_found_;
  // The flag goes first because it tells the client which of the two shapes follows.
  if (!xdr_bool(xdrs, &flag)) return 0;
  if (not_found_) {
    // The exception is built only to be encoded, not thrown, so a failed lookup still travels as
    // an ordinary reply.
    const TavRpc::NotFoundException error(
        nullptr, Kesh::UMessage(wqrpc_catalogue, MSG_VOB_NOT_FOUND, Kesh::UMessage::Arg(tag_)));
    return TavRpc::xdr_exception(xdrs, &error);
  }
  return TavCommon::xdr_ustring(xdrs, &region_) && TavCommon::xdr_ustring(xdrs, &tag_) &&
         TavRpc::xdr_oid(xdrs, &replica_oid_) && TavRpc::xdr_oid(xdrs, &family_oid_);
}

}  // namespace WqRpc
