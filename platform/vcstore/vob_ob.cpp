/*
 * Records calls only: idle closes in an atomic counter, cache actions as a count plus the latest
 * arguments under a mutex.
 */
#include "platform/vcstore/vob_ob.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_close_idle{0};
std::mutex g_mutex;
int g_cache_actions = 0;
int g_last[3] = {0, 0, 0};

}  // namespace

extern "C" {

int vob_ob_all_cache_action(int action, int enable, int flush) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_cache_actions;
  g_last[0] = action;
  g_last[1] = enable;
  g_last[2] = flush;
  return 0;
}

int vob_ob_close_idle(void) {
  ++g_close_idle;
  return 0;
}

}  // extern "C"

namespace vcstore {

int vob_ob_close_idle_count() { return g_close_idle; }

int vob_ob_cache_action_count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_cache_actions;
}

// The three values come from one call, or are zero before the first; a count fetched separately
// may already include a later one.
void vob_ob_last_cache_action(int& action, int& enable, int& flush) {
  std::lock_guard<std::mutex> lock(g_mutex);
  action = g_last[0];
  enable = g_last[1];
  flush = g_last[2];
}

}  // namespace vcstore
