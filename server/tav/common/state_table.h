// The process-wide state table: a state item's identifier to the item (shared ownership,
// one lock), and the wire form of a handle.
//
// A handle travels as an XDR unsigned length and that many opaque bytes: 16 and the identifier's bytes for an
// item, 4 and four zero bytes for none.
#ifndef TAVCOMMON_STATE_TABLE_H
#define TAVCOMMON_STATE_TABLE_H

#include "server/tav/common/state_item.h"

#include <cstddef>

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavCommon {

// Registers the item under its identifier, giving it a fresh one first when it has none; returns it.
Kesh::Oid register_state_item(const StateItemPtr& item);

// Drops the mapping of the identifier; true when there was one. The item itself goes with its last holder,
// outside the table's lock.
bool remove_state_item(const Kesh::Oid& oid);

// The item registered under the identifier, or null.
StateItemPtr find_state_item(const Kesh::Oid& oid);

// Number of registered items.
size_t state_item_count();

// Encode: null as the form for none; an item without an identifier is registered first, decided under the
// table's lock, so two replies sending the same new item at once register it once (`entered`, when given,
// hears of it). Decode: the item the handle names, or null when it names none (not a failure); a length above
// 16 fails before anything is stored. Free: nothing.
bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item, void (*entered)(const Kesh::Oid& oid) = nullptr);

}  // namespace TavCommon

#endif
