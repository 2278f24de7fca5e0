// The process-wide table from a Kesh::Oid to an item that a client holds by handle, and
// the wire form of a handle.
//
// A handle travels as an XDR unsigned length and that many opaque bytes: 16 and the identifier's bytes in
// memory order for an item, 4 and four zero bytes for none.
//
// Lock rule: every operation on an entry holds the lock of the entry's shard for its whole duration, and an
// item's identifier is read and set only under the first shard's lock, so two calls that send the same new
// item at once register it once; no lock is held while an item is destroyed (the last reference may log
// off a session).
#ifndef TAVCOMMON_HANDLE_TABLE_H
#define TAVCOMMON_HANDLE_TABLE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/pellutil/oid.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavCommon {

// The handle form of an identifier: encode writes the form for none when the identifier is nil; decode
// yields the identifier, nil for the form for none or any length other than 16, and fails for a length
// above 16. Free does nothing.
bool_t xdr_handle_oid(XDR* xdrs, Kesh::Oid* oid);

// `Item` has `Kesh::Oid oid() const` and `void set_oid(const Kesh::Oid&)`, which may be called from several
// threads at once (the item guards its identifier). The table shares ownership of its items with whoever
// else holds them.
template <class Item>
class HandleTable {
 public:
  using ItemPtr = std::shared_ptr<Item>;

  // The item's identifier; an item without one first gets a fresh one and is entered under it (`entered`
  // tells which happened).
  Kesh::Oid identify(const ItemPtr& item, bool& entered) {
    // An identifier once given never changes: only an item without one needs a lock. That is in no shard
    // yet: its identifier is read again and set under one lock for all such items, the first shard's, so
    // that two calls registering it at once agree.
    Kesh::Oid oid = item->oid();
    entered = false;
    if (!oid.is_nil()) return oid;
    Shard& first = shards_[0];
    std::lock_guard<std::recursive_mutex> hold(first.lock);
    oid = item->oid();
    entered = oid.is_nil();
    if (!entered) return oid;
    oid = Kesh::Oid::gen();
    Shard& shard = shard_of(oid);
    if (&shard == &first) {
      item->set_oid(oid);
      first.items[oid] = item;
      return oid;
    }
    // Shards are taken in their order only, so that no two threads wait for each other.
    std::lock_guard<std::recursive_mutex> hold_shard(shard.lock);
    item->set_oid(oid);
    shard.items[oid] = item;
    return oid;
  }

  // Enters the item under its identifier, giving it a fresh one first when it has none; replaces what was
  // entered under the same identifier.
  Kesh::Oid enter(const ItemPtr& item) {
    Kesh::Oid oid = item->oid();
    if (oid.is_nil()) {
      bool entered = false;
      oid = identify(item, entered);
      if (entered) return oid;
    }
    ItemPtr replaced;
    Shard& shard = shard_of(oid);
    {
      std::lock_guard<std::recursive_mutex> hold(shard.lock);
      ItemPtr& slot = shard.items[oid];
      replaced = std::move(slot);
      slot = item;
    }
    return oid;  // what it replaced goes here, outside the lock
  }

  // Takes the item out of the table and hands the table's reference to `removed`, so that the caller lets
  // it go outside the lock; false when nothing was entered under the identifier.
  bool remove(const Kesh::Oid& oid, ItemPtr& removed) {
    Shard& shard = shard_of(oid);
    std::lock_guard<std::recursive_mutex> hold(shard.lock);
    auto found = shard.items.find(oid);
    if (found == shard.items.end()) {
      return false;
    }
    removed = std::move(found->second);
    shard.items.erase(found);
    return true;
  }

  ItemPtr find(const Kesh::Oid& oid) {
    Shard& shard = shard_of(oid);
    std::lock_guard<std::recursive_mutex> hold(shard.lock);
    auto found = shard.items.find(oid);
    return found == shard.items.end() ? ItemPtr() : found->second;
  }

  size_t size() {
    size_t total = 0;
    for (Shard& shard : shards_) {
      std::lock_guard<std::recursive_mutex> hold(shard.lock);
      total += shard.items.size();
    }
    return total;
  }

 private:
  // Kesh::Oid's own order (word 0, then 1, 2 and 3, each unsigned), compared here where the lookup can
  // see it.
  struct OidLess {
    bool operator()(const Kesh::Oid& a, const Kesh::Oid& b) const {
      const Kesh::Oid::bits_t& x = a.bits();
      const Kesh::Oid::bits_t& y = b.bits();
      for (int i = 0; i < 4; ++i) {
        if (x.word[i] != y.word[i]) {
          return x.word[i] < y.word[i];
        }
      }
      return false;
    }
  };

  // The table is split by identifier into shards with a lock and a cache line each: every call of every
  // session looks up its handles here, and with one lock the calls of sessions on different processors
  // would pass the lock's cache line (and the map's root beside it) between them on every lookup.
  // Identifiers are random, so the sessions spread over the shards. Recursive, as before the split: a
  // caller's item code may come back to the table while the shard's lock is held.
  struct alignas(64) Shard {
    std::recursive_mutex lock;
    std::map<Kesh::Oid, ItemPtr, OidLess> items;
  };
  static constexpr size_t kShards = 16;

  Shard& shard_of(const Kesh::Oid& oid) { return shards_[oid.bits().word[0] % kShards]; }

  Shard shards_[kShards];
};

}  // namespace TavCommon

#endif
