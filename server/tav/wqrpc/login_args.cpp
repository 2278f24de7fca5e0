/*
 * Decodes the arguments of a login from the XDR stream and encodes its reply. Each text passes
 * through one bounded reader, which tells a stream that cannot be decoded (false to the caller)
 * from a text that is too long (a login failure naming the field). The reply carries no data of
 * the login, only a fixed four-byte handle.
 */
#include "server/tav/wqrpc/login_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/bounded_text.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <string>

namespace WqRpc {

using TavCommon::xdr_byte_bool;

namespace {

// One text of the login, refused by name when it is longer than the bound.
bool_t xdr_login_text(XDR* xdrs, Kesh::UString* text, const char* what) {
  switch (xdr_bounded_ustring(xdrs, text, MAX_LOGIN_TEXT_BYTES)) {
    case BoundedText::kRead: return 1;
    case BoundedText::kUndecodable: return 0;
    // Leaves the switch for the failure below; the other two outcomes have already returned.
    case BoundedText::kTooLong: break;
  }
  const std::string why =
      std::string("the ") + what + " is longer than " + std::to_string(MAX_LOGIN_TEXT_BYTES) + " bytes";
  raise_failure(REASON_LOGIN_FAILED, 0,
                Kesh::UMessage(wqrpc_catalogue, MSG_LOGIN_FAILED, Kesh::UMessage::Arg(why.c_str())), nullptr);
}

}  // namespace

bool_t LoginArgs::xdr(XDR* xdrs) {
  // Comes before the decode check, so that a free pass over the arguments succeeds instead of
  // raising.
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_DECODE) {
    TavRpc::InternalErrorException::raise(L"LoginArgs::xdr not called to decode (unmarshall) args");
  }
  // The order of the reads is the wire order, so moving one shifts every later field. The first
  // that fails ends the chain and leaves the later members unread.
  return xdr_correlator(xdrs) && xdr_login_text(xdrs, &login_name_, "login name") &&
         xdr_login_text(xdrs, &password_, "password") &&
         xdr_login_text(xdrs, &primary_group_, "primary group") &&
         xdr_login_text(xdrs, &user_region_mapfile_, "region mapping file") &&
         xdr_login_text(xdrs, &groups_, "group list") &&
         xdr_login_text(xdrs, &trace_subsys_, "trace subsystems") && xdr_int(xdrs, &trace_level_) &&
         xdr_login_text(xdrs, &view_storage_dir_, "view storage folder") &&
         xdr_byte_bool(xdrs, &gpath_flag_) && xdr_int(xdrs, &upload_limit_) &&
         xdr_login_text(xdrs, &tmpdir_, "temporary folder") &&
         xdr_login_text(xdrs, &unix_zr_home_, "change-request home") &&
         xdr_login_text(xdrs, &vob_line_term_, "line terminator") && xdr_int(xdrs, &keepalive_interval_) &&
         xdr_login_text(xdrs, &reserved_, "reserved text") && xdr_int(xdrs, &download_compression_threshold_);
}

bool_t LoginResp::xdr(XDR* xdrs) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      static const char kEmptyHandle[4] = {0, 0, 0, 0};
      unsigned length = sizeof kEmptyHandle;
      // Eight bytes go out: the length 4, then four zero bytes, which need no XDR padding.
      return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, const_cast<char*>(kEmptyHandle), length);
    }
    case XDR_DECODE:
      TavRpc::InternalErrorException::raise(L"LoginResp::xdr called to decode (unmarshall) args");
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace WqRpc
