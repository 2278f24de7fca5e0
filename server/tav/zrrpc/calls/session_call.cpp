#include "server/tav/zrrpc/calls/session_call.h"

#include "server/tav/common/arm_correlator_arg.h"
#include "server/tav/common/handle_table.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/procedure_table.h"

#include <memory>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace ZrRpc {

namespace {

enum class Header { kNone, kSession, kProperty };

// Where a procedure's request header puts the session, if anywhere.
Header header_of(uint32_t procedure) {
  switch (procedure) {
    case 0:   // ping
    case 1:   // shutdown
    case 2:   // delete_state
    case 5:   // login
    case 18:  // get_all_dbsets
    case 27:  // zrrpc_get_userdb_description
    case 28:  // zrrpc_get_accessible_databases
      return Header::kNone;
    case 3:  // fetch_props
    case 4:  // put_props
      return Header::kProperty;
    default: return Header::kSession;
  }
}

// Moves past the ARM correlator: its length, at most the longest correlator, and its padded bytes.
bool skip_correlator(XDR* xdrs) {
  uint32_t length = 0;
  if (!xdr_u_int32_t(xdrs, &length) || length > TavCommon::ARM_CORRELATOR_MAX) return false;
  char bytes[TavCommon::ARM_CORRELATOR_MAX];
  return xdr_opaque(xdrs, bytes, length);
}

}  // namespace

bool names_login_session(const ks_svc_call_head* head) {
  if (head->program != ZRRPC_PROGRAM || head->version != ZRRPC_VERSION) return false;
  const Header header = header_of(head->procedure);
  if (header == Header::kNone) return false;
  XDR xdrs;
  xdrmem_create(&xdrs, const_cast<char*>(head->arguments), head->arguments_length, XDR_DECODE);
  if (!skip_correlator(&xdrs)) return false;
  bool_t domain = 0;
  if (header == Header::kProperty && (!xdr_bool(&xdrs, &domain) || domain)) return false;
  Kesh::Oid oid;
  if (!TavCommon::xdr_handle_oid(&xdrs, &oid)) return false;
  // Looked up, not taken: the call takes its items when it is decoded.
  return std::dynamic_pointer_cast<LoginSession>(find_pointer_entry(oid)) != nullptr;
}

}  // namespace ZrRpc
