#include "server/tav/zrrpc/handle_registry.h"

#include "server/tav/common/state_table.h"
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

size_t pointer_entry_count() { return TavCommon::state_item_count(); }

bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item) {
  return TavCommon::xdr_state_handle(xdrs, item, trace_added);
}

}  // namespace ZrRpc
