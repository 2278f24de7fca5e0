// The process-wide handle registry of zrrpc: the shared state table (server/tav/common/state_table.h) under
// this server's names, with its traces, and the wire form of a handle.
//
// A handle travels as an XDR unsigned length and that many opaque bytes: 16 and the identifier's bytes for an
// item, 4 and four zero bytes for none.
#ifndef ZRRPC_HANDLE_REGISTRY_H
#define ZRRPC_HANDLE_REGISTRY_H

#include "lib/tavrpcsvc/xdr/xdr.h"

#include "server/tav/zrrpc/state_item.h"

namespace ZrRpc {

// Registers the item under a fresh identifier, stored in the item, and returns it. An item that already has
// an identifier keeps it and is entered under it again.
Kesh::Oid add_pointer_entry(const StateItemPtr& item);

// Drops the mapping of the identifier; true when there was one. The item itself goes with its last holder.
bool remove_pointer_entry(const Kesh::Oid& oid);

// The item registered under the identifier, or null.
StateItemPtr find_pointer_entry(const Kesh::Oid& oid);

// The look-up that hands a call the item a handle names: the item registered under the identifier, or null
// (a nil identifier names none). Inside a call the item is first taken for the call (call_items.h), and it
// is handed over only when it is still registered once taken, as a call after the other would find it.
// False, with null, when another call kept the item past the wait: the call is refused.
bool take_pointer_entry(const Kesh::Oid& oid, StateItemPtr* item);

// Number of registered items.
size_t pointer_entry_count();

// Encode: null as the form for none; an item is registered first when it has no identifier yet, which is
// decided under the registry's lock, so two replies sending the same new item at once register it once.
// Inside a call the item is taken for the call before its handle is written. Decode: the item the handle
// names through take_pointer_entry, or null when it names none (not a failure); a length above 16 fails,
// and so does an item another call kept. Free: nothing.
bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item);

}  // namespace ZrRpc

#endif
