/*
 * Decodes the bind_activity arguments in wire order; the flag that selects an activity or three
 * record texts also decides afterwards which accessors answer and which raise.
 */
#include "server/tav/wqrpc/messages/changes/bind_activity_args.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

namespace WqRpc {

namespace {

[[noreturn]] void refuse(const wchar_t* text) { TavRpc::InternalErrorException::raise(Kesh::UString(text)); }

}  // namespace

bool_t BindActivityArgs::xdr_operation(XDR* xdrs) {
  if (!xdr_target(xdrs) || !TavCommon::xdr_byte_bool(xdrs, &is_wq_activity_)) return 0;
  if (is_wq_activity_) {
    // The view's target was read into the base class above; this second one goes into a separate
    // member.
    if (!activity_.xdr_target(xdrs)) return 0;
  } else {
    for (Kesh::UString& part : zr_entity_) {
      if (!TavCommon::xdr_ustring(xdrs, &part)) return 0;
    }
  }
  return TavCommon::xdr_byte_bool(xdrs, &keep_view_activity_);
}

Kesh::UString BindActivityArgs::zr_entity_part1() const {
  // The texts are filled only for a record, so raising keeps empty parts from passing for one.
  if (is_wq_activity_) refuse(L"is a Wiqmar activity, not a change-request record");
  return zr_entity_[0];
}

Kesh::UString BindActivityArgs::zr_entity_part2() const {
  if (is_wq_activity_) refuse(L"is a Wiqmar activity, not a change-request record");
  return zr_entity_[1];
}

Kesh::UString BindActivityArgs::zr_entity_part3() const {
  if (is_wq_activity_) refuse(L"is a Wiqmar activity, not a change-request record");
  return zr_entity_[2];
}

GenericOpArgs BindActivityArgs::activity_target() const {
  if (!is_wq_activity_) refuse(L"is not a Wiqmar activity");
  return activity_;
}

}  // namespace WqRpc
