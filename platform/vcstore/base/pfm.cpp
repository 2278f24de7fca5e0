/*
 * Keeps the exit hooks in a mutex-guarded list that a single atexit handler drains, so pfm_exit
 * and a normal return from main run the same hooks.
 */
#include "platform/vcstore/base/pfm.h"

#include "platform/vcstore/base/tbs_status.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct ExitHooks {
  std::mutex mutex;
  std::vector<pfm_exit_proc_t> procs;
  bool registered = false;
};

ExitHooks& hooks() {
  // Not deleted, so the list and its mutex still exist while exit handlers run.
  static ExitHooks* h = new ExitHooks;
  return *h;
}

// Runs each hook once, last registered first; a hook that registers another sees it run too.
void run_hooks() {
  for (;;) {
    pfm_exit_proc_t proc;
    {
      // The lock covers only taking the hook off the list. It is released before the call, because
      // a hook that calls pfm_on_exit locks this same non-recursive mutex.
      std::lock_guard<std::mutex> lock(hooks().mutex);
      if (hooks().procs.empty()) return;
      proc = hooks().procs.back();
      hooks().procs.pop_back();
    }
    proc();
  }
}

}  // namespace

extern "C" {

void pfm_init(void) {}
void pfm_inhibit(void) {}
void pfm_enable(void) {}

int pfm_on_exit(pfm_exit_proc_t proc) {
  if (!proc) return TBS_ST_INVALID;
  std::lock_guard<std::mutex> lock(hooks().mutex);
  try {
    hooks().procs.push_back(proc);
  } catch (const std::bad_alloc&) {
    return TBS_ST_OUT_OF_MEMORY;
  }
  if (!hooks().registered) {
    hooks().registered = std::atexit(run_hooks) == 0;
  }
  return 0;
}

void pfm_exit(int status) { std::exit(status); }

}  // extern "C"
