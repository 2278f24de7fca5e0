#include "server/tav/zrrpc/process_lock.h"

namespace ZrRpc {

Kesh::CriticalSectionLock& process_lock() {
  static Kesh::CriticalSectionLock lock;
  return lock;
}

}  // namespace ZrRpc
