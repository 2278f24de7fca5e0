/*
 * Guards the enter and leave calls with one recursive mutex for the whole process, and answers the
 * program-kind question from a read-permission check alone.
 */
#include "platform/vcstore/base/nt_sync.h"

#include <unistd.h>
#include <mutex>

namespace {

std::recursive_mutex& section() {
  // Allocated once and not deleted, so it outlives static destruction at exit.
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

}  // namespace

extern "C" {

void nt_enter_critical_section(void) { section().lock(); }

void nt_leave_critical_section(void) { section().unlock(); }

int nt_is_gui_app(const char* path, int* is_gui) {
  if (path == nullptr || is_gui == nullptr || access(path, R_OK) != 0) return 0;
  *is_gui = 0;
  return 1;
}

}  // extern "C"
