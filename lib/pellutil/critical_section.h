// Kesh::CriticalSectionLock, the lock of all class-based code, and Kesh::CriticalSection, its scoped holder.
// The lock is re-entrant: the thread that holds it may take it again and must release it as often.
#ifndef KESH_CRITICAL_SECTION_H
#define KESH_CRITICAL_SECTION_H

#include <mutex>

namespace Kesh {

class CriticalSectionLock {
 public:
  CriticalSectionLock();
  ~CriticalSectionLock();
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  // Usable through a read-only reference, so const objects can guard their own state.
  void lock() const;
  void unlock() const;

  // How many takes of these locks the calling thread holds now, summed over every lock. A guard that
  // abandons a call after a fault asks it: what the call held was never released.
  static int held_by_this_thread();

 private:
  mutable std::recursive_mutex mutex_;
};

// Takes the lock for its lifetime; it must be destroyed on the thread that made it.
class CriticalSection {
 public:
  explicit CriticalSection(const CriticalSectionLock& lock);
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

 private:
  const CriticalSectionLock& lock_;
};

}  // namespace Kesh

#endif  // KESH_CRITICAL_SECTION_H
