/*
 * Each lock is a function-local static, built once on its first call.
 */
#include "server/tav/zrrpc/process_lock.h"

namespace ZrRpc {

Kesh::CriticalSectionLock& process_lock() {
  static Kesh::CriticalSectionLock lock;
  return lock;
}

Kesh::CriticalSectionLock& dynamic_list_lock() {
  static Kesh::CriticalSectionLock lock;
  return lock;
}

namespace {

// This reference's initialiser is that first call.
const Kesh::CriticalSectionLock& g_dynamic_list_lock_made = dynamic_list_lock();

}  // namespace

}  // namespace ZrRpc
