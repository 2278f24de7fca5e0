// The base of every server object that outlives one call and that a client holds by handle.
#ifndef TAVCOMMON_STATE_ITEM_H
#define TAVCOMMON_STATE_ITEM_H

#include <chrono>
#include <condition_variable>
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

  // An item serves one call at a time: a server that holds its calls to that takes each item for the call
  // that names it, and gives it back when that call has ended. `call` is any address that stands for the
  // call. True when the item is the call's: at once when no call has it or this call has it already, else
  // once the other call gives it back; false when `deadline` comes first.
  bool take_for_call(const void* call, std::chrono::steady_clock::time_point deadline);
  // Gives the item back when `call` has it, and wakes the calls that wait for it.
  void give_back(const void* call);
  // True for a kind of item that the calls of its client use at once, because it guards what it holds
  // itself; such an item is never taken.
  virtual bool serves_calls_at_once() const;

 private:
  // Two calls may send the same new item at once; the identifier is read and set under this lock.
  mutable std::mutex oid_mutex_;
  Kesh::Oid oid_;
  // The call that has the item, or null; read and set under use_mutex_.
  std::mutex use_mutex_;
  std::condition_variable given_back_;
  const void* user_ = nullptr;
};

// State items are held by shared ownership: the state table, the request that named an item and the reply
// that sends it each hold a reference, so an item that delete_state removes while another call still uses it
// goes only after that call, and an item named twice in one request is destroyed once.
typedef std::shared_ptr<StateItem> StateItemPtr;

}  // namespace TavCommon

#endif
