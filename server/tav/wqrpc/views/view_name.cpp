/*
 * Decodes the view name in a request and hands out its uuid or tag, raising when the one asked for
 * is empty. Decoding fills only the member its kind selects, so callers look at kind or has_uuid
 * first.
 */
#include "server/tav/wqrpc/views/view_name.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

namespace WqRpc {

namespace {

[[noreturn]] void incorrect_access() {
  TavRpc::InternalErrorException::raise(L"Incorrect access to ViewName instance");
}

}  // namespace

bool_t ViewName::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    TavRpc::InternalErrorException::raise(L"ViewName::xdr not called to decode (unmarshall) args");
  }
  enum_t kind = 0;
  if (!xdr_enum(xdrs, &kind)) return 0;
  kind_ = kind;
  if (kind == BY_UUID) {
    tbs_uuid_t uuid = uuid_.uuid();
    if (!xdr_uuid(xdrs, &uuid)) return 0;
    uuid_ = SUM_Uuid(uuid);
    return 1;
  }
  if (kind != BY_TAG) return 0;
  Kesh::UString text;
  if (!TavCommon::xdr_ustring(xdrs, &text)) return 0;
  NativeString native(text);
  tag_ = SUM_String(native.get());
  return 1;
}

const SUM_Uuid& ViewName::uuid() const {
  if (uuid_.is_null()) incorrect_access();
  return uuid_;
}

const SUM_String& ViewName::tag() const {
  // An empty tag decodes without error and is refused here, when it is first asked for.
  if (tag_.length() == 0) incorrect_access();
  return tag_;
}

}  // namespace WqRpc
