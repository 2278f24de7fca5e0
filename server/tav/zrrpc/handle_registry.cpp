#include "server/tav/zrrpc/handle_registry.h"

#include "server/tav/common/handle_table.h"
#include "server/tav/common/state_table.h"
#include "server/tav/zrrpc/call_items.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include <string>

namespace ZrRpc {

namespace {

void trace_added(const Kesh::Oid& oid) {
  server_trace(1, "add_pointer_entry: (item:%s)", oid.dense_std_str().c_str());
}

}  // namespace

Kesh::Oid add_pointer_entry(const StateItemPtr& item) {
  Kesh::Oid oid = TavCommon::register_state_item(item);
  trace_added(oid);
  return oid;
}

bool remove_pointer_entry(const Kesh::Oid& oid) {
  server_trace(1, "remove_pointer_entry: (item:%s)", oid.dense_std_str().c_str());
  return TavCommon::remove_state_item(oid);
}

StateItemPtr find_pointer_entry(const Kesh::Oid& oid) { return TavCommon::find_state_item(oid); }

bool take_pointer_entry(const Kesh::Oid& oid, StateItemPtr* item) {
  item->reset();
  if (oid.is_nil()) {
    return true;
  }
  StateItemPtr found = find_pointer_entry(oid);
  CallItems* call = CallItems::current();
  if (call == nullptr || !found || found->serves_calls_at_once()) {
    *item = std::move(found);
    return true;
  }
  if (!call->take(found)) {
    ZRRPC_TRACE(1, "take_pointer_entry: (item:%s) in use by another call", oid.dense_std_str().c_str());
    return false;
  }
  // The call that had the item may have ended it (a last page, a delivery) or delete_state may have
  // removed it meanwhile: this call then finds nothing, as it would had it come later.
  if (find_pointer_entry(oid) == found) {
    *item = std::move(found);
  }
  return true;
}

size_t pointer_entry_count() { return TavCommon::state_item_count(); }

bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item) {
  if (xdrs->x_op == XDR_DECODE) {
    Kesh::Oid oid;
    return TavCommon::xdr_handle_oid(xdrs, &oid) && take_pointer_entry(oid, item);
  }
  CallItems* call = CallItems::current();
  if (xdrs->x_op == XDR_ENCODE && call != nullptr) {
    call->take_sent(*item);
  }
  return TavCommon::xdr_state_handle(xdrs, item, trace_added);
}

}  // namespace ZrRpc
