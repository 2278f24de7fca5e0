// The base of every server object that outlives one call and that a client holds by handle.
#ifndef TAVCOMMON_STATE_ITEM_H
#define TAVCOMMON_STATE_ITEM_H

#include <memory>
#include <mutex>
#include <string>

#include "lib/pellutil/oid.h"

namespace TavCommon {

class StateItem {
 public:
  StateItem();
  // Items are always destroyed through the base.
  virtual ~StateItem();
  StateItem(const StateItem&) = delete;
  StateItem& operator=(const StateItem&) = delete;

  // Nil until the item is registered, which happens the first time its handle is sent.
  Kesh::Oid oid() const;
  void set_oid(const Kesh::Oid& oid);
  // The dense text of the identifier, for traces.
  std::string oid_string() const;

 private:
  // Two calls may send the same new item at once; the identifier is read and set under this lock.
  mutable std::mutex oid_mutex_;
  Kesh::Oid oid_;
};

// State items are held by shared ownership: the state table, the request that named an item and the reply
// that sends it each hold a reference, so an item that delete_state removes while another call still uses it
// goes only after that call, and an item named twice in one request is destroyed once.
typedef std::shared_ptr<StateItem> StateItemPtr;

}  // namespace TavCommon

#endif
