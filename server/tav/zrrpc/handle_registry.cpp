#include "server/tav/zrrpc/handle_registry.h"

#include "server/tav/zrrpc/server_diagnostics.h"

#include <cstring>
#include <map>
#include <string>

#include "lib/pellutil/critical_section.h"

namespace ZrRpc {

namespace {

constexpr unsigned kHandleSize = 16;
constexpr unsigned kNoHandleSize = 4;

struct Registry {
  Kesh::CriticalSectionLock lock;
  std::map<std::string, StateItemPtr> items;
};

// Made before main runs and never destroyed: items that clients never deleted stay until the process ends,
// and no worker can find the map gone while the process winds down.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

const Registry& g_made_early = registry();

}  // namespace

Kesh::Oid add_pointer_entry(const StateItemPtr& item) {
  Registry& r = registry();
  Kesh::CriticalSection hold(r.lock);
  Kesh::Oid oid = item->oid();
  if (oid.is_nil()) {
    oid = Kesh::Oid::gen();
    item->set_oid(oid);
  }
  std::string key = oid.dense_std_str();
  r.items[key] = item;
  server_trace(1, "add_pointer_entry: (item:%s)", key.c_str());
  return oid;
}

bool remove_pointer_entry(const Kesh::Oid& oid) {
  Registry& r = registry();
  StateItemPtr removed;
  {
    Kesh::CriticalSection hold(r.lock);
    std::string key = oid.dense_std_str();
    server_trace(1, "remove_pointer_entry: (item:%s)", key.c_str());
    auto found = r.items.find(key);
    if (found == r.items.end()) {
      return false;
    }
    removed = std::move(found->second);
    r.items.erase(found);
  }
  // The registry's reference goes here, outside the lock: destroying an item may log off a session.
  removed.reset();
  return true;
}

StateItemPtr find_pointer_entry(const Kesh::Oid& oid) {
  Registry& r = registry();
  Kesh::CriticalSection hold(r.lock);
  auto found = r.items.find(oid.dense_std_str());
  return found == r.items.end() ? StateItemPtr() : found->second;
}

size_t pointer_entry_count() {
  Registry& r = registry();
  Kesh::CriticalSection hold(r.lock);
  return r.items.size();
}

bool_t xdr_state_handle(XDR* xdrs, StateItemPtr* item) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (!*item) {
        unsigned length = kNoHandleSize;
        char zeros[kNoHandleSize] = {0, 0, 0, 0};
        return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, zeros, kNoHandleSize);
      }
      Kesh::Oid oid = (*item)->oid();
      if (oid.is_nil()) {
        oid = add_pointer_entry(*item);
      }
      unsigned length = kHandleSize;
      char bytes[kHandleSize];
      memcpy(bytes, &oid.bits(), kHandleSize);
      return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, bytes, kHandleSize);
    }
    case XDR_DECODE: {
      unsigned length = 0;
      if (!xdr_u_int(xdrs, &length) || length > kHandleSize) {
        return 0;
      }
      char bytes[kHandleSize] = {0};
      if (length != 0 && !xdr_opaque(xdrs, bytes, length)) {
        return 0;
      }
      item->reset();
      if (length == kHandleSize) {
        Kesh::Oid::bits_t image;
        memcpy(&image, bytes, kHandleSize);
        Kesh::Oid oid(image);
        if (!oid.is_nil()) {
          *item = find_pointer_entry(oid);
        }
      }
      return 1;
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace ZrRpc
