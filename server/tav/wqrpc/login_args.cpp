#include "server/tav/wqrpc/login_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

namespace WqRpc {

using TavCommon::xdr_byte_bool;
using TavCommon::xdr_ustring;

bool_t LoginArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_DECODE) {
    TavRpc::InternalErrorException::raise(L"LoginArgs::xdr not called to decode (unmarshall) args");
  }
  return xdr_correlator(xdrs) && xdr_ustring(xdrs, &login_name_) && xdr_ustring(xdrs, &password_) &&
         xdr_ustring(xdrs, &primary_group_) && xdr_ustring(xdrs, &user_region_mapfile_) &&
         xdr_ustring(xdrs, &groups_) && xdr_ustring(xdrs, &trace_subsys_) && xdr_int(xdrs, &trace_level_) &&
         xdr_ustring(xdrs, &view_storage_dir_) && xdr_byte_bool(xdrs, &gpath_flag_) &&
         xdr_int(xdrs, &upload_limit_) && xdr_ustring(xdrs, &tmpdir_) && xdr_ustring(xdrs, &unix_zr_home_) &&
         xdr_ustring(xdrs, &vob_line_term_) && xdr_int(xdrs, &keepalive_interval_) &&
         xdr_ustring(xdrs, &reserved_) && xdr_int(xdrs, &download_compression_threshold_);
}

bool_t LoginResp::xdr(XDR* xdrs) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      static const char kEmptyHandle[4] = {0, 0, 0, 0};
      unsigned length = sizeof kEmptyHandle;
      return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, const_cast<char*>(kEmptyHandle), length);
    }
    case XDR_DECODE:
      TavRpc::InternalErrorException::raise(L"LoginResp::xdr called to decode (unmarshall) args");
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace WqRpc
