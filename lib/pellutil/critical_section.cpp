/*
 * Wraps a recursive mutex and keeps, per thread, one count of takes over all locks.
 */
#include "lib/pellutil/critical_section.h"

namespace Kesh {

namespace {

thread_local int t_held = 0;

}  // namespace

CriticalSectionLock::CriticalSectionLock() = default;

CriticalSectionLock::~CriticalSectionLock() = default;

void CriticalSectionLock::lock() const {
  mutex_.lock();
  // Counted after the take, so a thread still waiting does not count as a holder.
  ++t_held;
}

void CriticalSectionLock::unlock() const {
  --t_held;
  mutex_.unlock();
}

int CriticalSectionLock::held_by_this_thread() { return t_held; }

CriticalSection::CriticalSection(const CriticalSectionLock& lock) : lock_(lock) { lock_.lock(); }

CriticalSection::~CriticalSection() { lock_.unlock(); }

}  // namespace Kesh
