// The process-wide table from a Kesh::Oid to an item that a client holds by handle, and
// the wire form of a handle.
//
// A handle travels as an XDR unsigned length and that many opaque bytes: 16 and the identifier's bytes in
// memory order for an item, 4 and four zero bytes for none.
//
// Lock rule: every operation on the map holds the table's lock for its whole duration, and an item's
// identifier is read and set only under it, so two calls that send the same new item at once register it
// once; the lock is never held while an item is destroyed (the last reference may log off a session).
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

// `Item` has `Kesh::Oid oid() const` and `void set_oid(const Kesh::Oid&)`. The table shares ownership of
// its items with whoever else holds them.
template <class Item>
class HandleTable {
 public:
  using ItemPtr = std::shared_ptr<Item>;

  // The item's identifier; an item without one first gets a fresh one and is entered under it (`entered`
  // tells which happened).
  Kesh::Oid identify(const ItemPtr& item, bool& entered) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Kesh::Oid oid = item->oid();
    entered = oid.is_nil();
    if (entered) {
      oid = Kesh::Oid::gen();
      item->set_oid(oid);
      items_[oid] = item;
    }
    return oid;
  }

  // Enters the item under its identifier, giving it a fresh one first when it has none; replaces what was
  // entered under the same identifier.
  Kesh::Oid enter(const ItemPtr& item) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Kesh::Oid oid = item->oid();
    if (oid.is_nil()) {
      oid = Kesh::Oid::gen();
      item->set_oid(oid);
    }
    items_[oid] = item;
    return oid;
  }

  // Takes the item out of the table and hands the table's reference to `removed`, so that the caller lets
  // it go outside the lock; false when nothing was entered under the identifier.
  bool remove(const Kesh::Oid& oid, ItemPtr& removed) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto found = items_.find(oid);
    if (found == items_.end()) {
      return false;
    }
    removed = std::move(found->second);
    items_.erase(found);
    return true;
  }

  ItemPtr find(const Kesh::Oid& oid) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto found = items_.find(oid);
    return found == items_.end() ? ItemPtr() : found->second;
  }

  size_t size() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return items_.size();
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

  // Recursive, taken inline: an item replaced by `enter` goes under the lock and may take it again.
  std::recursive_mutex lock_;
  std::map<Kesh::Oid, ItemPtr, OidLess> items_;
};

}  // namespace TavCommon

#endif
