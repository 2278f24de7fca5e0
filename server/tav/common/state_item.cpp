/*
 * Guards an item's identifier and its user with separate locks, neither held between take_for_call
 * and give_back: there user_ alone marks it taken.
 */
#include "server/tav/common/state_item.h"

namespace TavCommon {

StateItem::StateItem() = default;

StateItem::~StateItem() = default;

Kesh::Oid StateItem::oid() const {
  std::lock_guard<std::mutex> hold(oid_mutex_);
  return oid_;
}

void StateItem::set_oid(const Kesh::Oid& oid) {
  std::lock_guard<std::mutex> hold(oid_mutex_);
  oid_ = oid;
}

std::string StateItem::oid_string() const { return oid().dense_std_str(); }

bool StateItem::take_for_call(const void* call, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(use_mutex_);
  // The condition is tested before any wait, so a free item is taken even past the deadline.
  if (!given_back_.wait_until(hold, deadline, [&] { return user_ == nullptr || user_ == call; })) {
    return false;
  }
  // Takes are not counted: one give_back undoes several by the same call.
  user_ = call;
  return true;
}

void StateItem::give_back(const void* call) {
  {
    std::lock_guard<std::mutex> hold(use_mutex_);
    if (user_ != call) {
      return;
    }
    user_ = nullptr;
  }
  given_back_.notify_all();
}

bool StateItem::serves_calls_at_once() const { return false; }

}  // namespace TavCommon
