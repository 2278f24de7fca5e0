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

}  // namespace TavCommon
