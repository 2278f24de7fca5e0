#include "server/tav/zrrpc/call_items.h"

#include "server/tav/zrrpc/server_settings.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ZrRpc {

namespace {

thread_local CallItems* t_current = nullptr;

std::atomic<int> g_waiting{0};

}  // namespace

CallItems::CallItems() : previous_(t_current) { t_current = this; }

CallItems::~CallItems() {
  give_back();
  t_current = previous_;
}

CallItems* CallItems::current() { return t_current; }

bool CallItems::has(const StateItemPtr& item) const {
  return std::find(items_.begin(), items_.end(), item) != items_.end();
}

bool CallItems::take(const StateItemPtr& item) {
  if (!item || item->serves_calls_at_once() || has(item)) {
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  // Most items are free: they are taken without counting a wait.
  if (!item->take_for_call(this, now)) {
    ++g_waiting;
    const bool taken =
        item->take_for_call(this, now + std::chrono::milliseconds(server_settings().state_item_wait_ms));
    --g_waiting;
    if (!taken) {
      refused_ = true;
      return false;
    }
  }
  items_.push_back(item);
  return true;
}

void CallItems::take_sent(const StateItemPtr& item) {
  if (!item || item->serves_calls_at_once() || has(item)) {
    return;
  }
  if (item->take_for_call(this, std::chrono::steady_clock::now())) {
    items_.push_back(item);
  }
}

void CallItems::give_back() {
  for (const StateItemPtr& item : items_) {
    item->give_back(this);
  }
  // The references go after every item is given back: the last one may destroy its item, which may take
  // the store's lock, and no call is to wait on an item of this call meanwhile.
  items_.clear();
}

int CallItems::waiting() { return g_waiting.load(); }

}  // namespace ZrRpc
