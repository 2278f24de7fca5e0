/*
 * Turns the outcome of a bind into reply words: the constructor resolves the activity to plain
 * ids, and xdr later writes either those or an internal error built from the detail text.
 */
#include "server/tav/wqrpc/messages/changes/bind_activity_resp.h"

#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

namespace WqRpc {

BindActivityResp::BindActivityResp(bool failed, const SUM_VobObject& activity, const Kesh::UString& detail)
    : failed_(failed),
      replica_(TBS_OID_NULL),
      dbid_(static_cast<uint32_t>(activity.dbid())),
      detail_(detail) {
  // A null activity skips the oid lookup; known_ then stays false, and a success reply fails to
  // encode.
  known_ = !activity.is_null() && vob_ob_get_replica_oid(activity.vob(), &replica_) == 0;
}

bool_t BindActivityResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  bool_t failed = failed_ ? 1 : 0;
  if (!xdr_bool(xdrs, &failed)) return false;
  if (!failed_) return known_ && xdr_oid(xdrs, &replica_) && xdr_dbid(xdrs, &dbid_);
  const TavRpc::InternalErrorException error(detail_, nullptr);
  return TavRpc::xdr_exception(xdrs, &error);
}

}  // namespace WqRpc
