#include "server/tav/common/state_table.h"

#include "server/tav/common/handle_table.h"

namespace TavCommon {

namespace {

using Table = HandleTable<StateItem>;

// Made before main runs and never destroyed: items that clients never deleted stay until the process ends,
// and no thread can find the table gone while the process winds down.
Table& table() {
  static Table* const instance = new Table();
  return *instance;
}

const Table& g_made_early = table();

}  // namespace

Kesh::Oid register_state_item(const StateItemPtr& item) { return table().enter(item); }

bool remove_state_item(const Kesh::Oid& oid) {
  StateItemPtr removed;
  // The table's reference goes when `removed` does, outside the lock: destroying an item may end a session.
  return table().remove(oid, removed);
}

StateItemPtr find_state_item(const Kesh::Oid& oid) { return table().find(oid); }

size_t state_item_count() { return table().size(); }

bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item, void (*entered_hook)(const Kesh::Oid& oid)) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      Kesh::Oid oid;
      if (*item) {
        bool entered = false;
        oid = table().identify(*item, entered);
        if (entered && entered_hook != nullptr) {
          entered_hook(oid);
        }
      }
      return xdr_handle_oid(xdrs, &oid);
    }
    case XDR_DECODE: {
      Kesh::Oid oid;
      if (!xdr_handle_oid(xdrs, &oid)) {
        return 0;
      }
      item->reset();
      if (!oid.is_nil()) {
        *item = find_state_item(oid);
      }
      return 1;
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace TavCommon
