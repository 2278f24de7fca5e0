/*
 * Keeps the atomic reference count and deletes the object when a release brings it to zero.
 */
#include "zr_object.h"

ZRObject::~ZRObject() = default;

long ZRObject::GetRefCount() const { return refs_.load(std::memory_order_acquire); }

long ZRObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

long ZRObject::Release() {
  // fetch_sub returns the count before the decrement: 1 gives left 0.
  long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}
