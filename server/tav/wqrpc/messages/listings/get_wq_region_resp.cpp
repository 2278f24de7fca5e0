/*
 * Writes a flag and then, depending on it, either the region's name or a not-found exception built
 * from the stored detail text.
 */
#include "server/tav/wqrpc/messages/listings/get_wq_region_resp.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

namespace WqRpc {

bool_t GetWqRegionResp::xdr(XDR* xdrs) {
  // Freeing succeeds without doing anything, as the members release their own storage; decoding is
  // refused with 0.
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  bool_t flag = failed_;
  if (!xdr_bool(xdrs, &flag)) return 0;
  if (failed_) {
    const TavRpc::NotFoundException error(
        nullptr, Kesh::UMessage(wqrpc_catalogue, MSG_REGION_NOT_FOUND, Kesh::UMessage::Arg(detail_)));
    return TavRpc::xdr_exception(xdrs, &error);
  }
  return TavCommon::xdr_ustring(xdrs, &region_);
}

}  // namespace WqRpc
