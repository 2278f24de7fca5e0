/*
 * Keeps the reference count in one atomic, so threads that each hold a reference can add and drop
 * them without a lock.
 */
#include "platform/zrobjmodel/zr_object.h"

ZRObject::ZRObject() : m_refs(0) {}

ZRObject::~ZRObject() = default;

long ZRObject::GetRefCount() const { return m_refs.load(std::memory_order_acquire); }

long ZRObject::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

long ZRObject::Release() {
  // The result stays in a local because the object may be gone by the return.
  long left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}
