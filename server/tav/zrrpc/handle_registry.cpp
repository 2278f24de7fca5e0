#include "server/tav/zrrpc/handle_registry.h"

#include "server/tav/common/handle_table.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include <string>

namespace ZrRpc {

namespace {

using Registry = TavCommon::HandleTable<StateItem>;

// Made before main runs and never destroyed: items that clients never deleted stay until the process ends,
// and no worker can find the table gone while the process winds down.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

const Registry& g_made_early = registry();

void trace_added(const Kesh::Oid& oid) {
  server_trace(1, "add_pointer_entry: (item:%s)", oid.dense_std_str().c_str());
}

}  // namespace

Kesh::Oid add_pointer_entry(const StateItemPtr& item) {
  Kesh::Oid oid = registry().enter(item);
  trace_added(oid);
  return oid;
}

bool remove_pointer_entry(const Kesh::Oid& oid) {
  server_trace(1, "remove_pointer_entry: (item:%s)", oid.dense_std_str().c_str());
  StateItemPtr removed;
  // The registry's reference goes when `removed` does, outside the lock: destroying an item may log off a
  // session.
  return registry().remove(oid, removed);
}

StateItemPtr find_pointer_entry(const Kesh::Oid& oid) { return registry().find(oid); }

size_t pointer_entry_count() { return registry().size(); }

bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      Kesh::Oid oid;
      if (*item) {
        bool entered = false;
        oid = registry().identify(*item, entered);
        if (entered) {
          trace_added(oid);
        }
      }
      return TavCommon::xdr_handle_oid(xdrs, &oid);
    }
    case XDR_DECODE: {
      Kesh::Oid oid;
      if (!TavCommon::xdr_handle_oid(xdrs, &oid)) {
        return 0;
      }
      item->reset();
      if (!oid.is_nil()) {
        *item = find_pointer_entry(oid);
      }
      return 1;
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace ZrRpc
