/*
 * Moves library identifiers on and off the wire through layered helpers: a VOB object goes out as
 * its replica oid and dbid, an oid passes through xdr_uuid, and a uuid passes through the
 * framework's identifier form, so a change to xdr_uuid also changes how oids are sent.
 */
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

#include "lib/pellutil/oid.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

bool xdr_uuid(XDR* xdrs, tbs_uuid_t* uuid) {
  Kesh::Oid identifier(*uuid);
  if (!TavRpc::xdr_oid(xdrs, &identifier)) return false;
  if (xdrs->x_op == XDR_DECODE) *uuid = static_cast<tbs_uuid_s>(identifier);
  return true;
}

bool xdr_oid(XDR* xdrs, tbs_oid_t* oid) {
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(oid, &uuid);
  if (!xdr_uuid(xdrs, &uuid)) return false;
  if (xdrs->x_op == XDR_DECODE) tbs_uuid_to_oid(&uuid, oid);
  return true;
}

bool xdr_dbid(XDR* xdrs, uint32_t* dbid) {
  u_int id = *dbid;
  u_int second = 0;
  // Both ints must pass before *dbid is set, so a decode that fails on the second leaves the
  // caller's id as it was.
  if (!xdr_u_int(xdrs, &id) || !xdr_u_int(xdrs, &second)) return false;
  if (xdrs->x_op == XDR_DECODE) *dbid = id;
  return true;
}

bool xdr_vob_object(XDR* xdrs, const SUM_VobObject& object) {
  if (xdrs->x_op != XDR_ENCODE) return false;
  SUM_Vob vob;
  tbs_oid_t replica;
  if (SUM_Vob::construct_from_handle(object.vob(), vob) != 0 || vob.replica_oid(replica) != 0) return false;
  uint32_t dbid = static_cast<uint32_t>(object.dbid());
  return xdr_oid(xdrs, &replica) && xdr_dbid(xdrs, &dbid);
}

}  // namespace WqRpc
