/*
 * Keeps three process-wide flags as atomics, so threads can set and read them without a lock; the
 * web switches store any non-zero value as 1.
 */
#include "platform/vcstore/base/ks_system.h"

#include <atomic>

namespace {

std::atomic<int> g_initialized{0};
std::atomic<int> g_web_gui{0};
std::atomic<int> g_web_wqprompt{0};

}  // namespace

extern "C" {

int ks_system_init(void) {
  g_initialized = 1;
  return 0;
}

void ks_set_web_gui(int on) { g_web_gui = on != 0 ? 1 : 0; }

void ks_set_web_wqprompt(int on) { g_web_wqprompt = on != 0 ? 1 : 0; }

int ks_system_initialized(void) { return g_initialized; }

int ks_web_gui(void) { return g_web_gui; }

int ks_web_wqprompt(void) { return g_web_wqprompt; }

}  // extern "C"
