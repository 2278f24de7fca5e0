// The state items one call of zrrpc uses. A state item serves one call at a time: the look-up that hands a
// call an item by its handle takes the item for the call, and the call gives it back when it has ended, its
// reply sent and its arguments and result destroyed. A second call naming an item in use waits for it, for
// at most the settings' state item wait, and is refused with an error reply when the item is still in use
// then.
//
// Why a bounded wait and not an immediate refusal: a client that has its reply may name the item at once on
// another connection, while the worker that sent the reply still destroys the call's arguments; that call
// has the item for a moment longer, and a client that did nothing wrong is not to be refused for it. Why
// bounded: a call that never ends (a client that stops reading its reply) must not hold the others, and
// two calls that each name two items in opposite order end their wait instead of waiting for each other.
//
// Login sessions are used by every call of their login at once (LoginSession guards what it holds) and are
// never taken. delete_state takes nothing: it only takes the item out of the registry, and an item in use
// goes with the last call that holds it.
#ifndef ZRRPC_CALL_ITEMS_H
#define ZRRPC_CALL_ITEMS_H

#include "server/tav/zrrpc/state_item.h"

#include <vector>

namespace ZrRpc {

class CallItems {
 public:
  // Becomes the current call of this thread.
  CallItems();
  // Gives back what the call still has; the thread's current call is the one before again.
  ~CallItems();
  CallItems(const CallItems&) = delete;
  CallItems& operator=(const CallItems&) = delete;

  // The call this thread serves, or null outside a call: then nothing is taken.
  static CallItems* current();

  // Takes the item for this call, waiting for the call that has it. False when that call still had it at
  // the end of the wait: this call is refused.
  bool take(const StateItemPtr& item);
  // Takes an item that this call's reply is about to send, before its handle can reach a client; never
  // waits (a new item is nobody's yet).
  void take_sent(const StateItemPtr& item);
  // Gives back every item, waking the calls that wait for them, and lets the call's references go.
  void give_back();

  // True when a look-up found an item that another call kept.
  bool refused() const { return refused_; }
  // Calls waiting for an item another call has, in the whole process.
  static int waiting();

 private:
  bool has(const StateItemPtr& item) const;

  std::vector<StateItemPtr> items_;
  bool refused_ = false;
  CallItems* previous_;
};

}  // namespace ZrRpc

#endif
