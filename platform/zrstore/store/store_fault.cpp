#include "platform/zrstore/store/store_fault.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zrstore {

namespace {

struct FaultSetting {
  std::string entry;
  std::atomic<bool> armed{false};
};

FaultSetting* read_setting(const char* name) {
  auto* setting = new FaultSetting;
  const char* env = std::getenv(name);
  if (env != nullptr && *env != '\0') {
    setting->entry = env;
    setting->armed = true;
  }
  return setting;
}

// Neither sanitizer nor optimiser may take the read away: the fault must reach the processor.
__attribute__((no_sanitize("undefined", "address"), noinline)) void read_null_pointer() {
  volatile char* volatile pointer = nullptr;
  char value = *pointer;
  (void)value;
}

}  // namespace

void fault_point(const char* entry) {
  // Never destroyed: a call may end during the program's exit.
  static FaultSetting* const setting = read_setting("ZRSTORE_FAULT");
  if (!setting->armed.load(std::memory_order_relaxed) || setting->entry != entry) return;
  if (setting->armed.exchange(false)) read_null_pointer();
}

void stop_point(const char* place) {
  static FaultSetting* const setting = read_setting("ZRSTORE_STOP_AT");
  if (!setting->armed.load(std::memory_order_relaxed) || setting->entry != place) return;
  if (setting->armed.exchange(false)) ::raise(SIGSTOP);
}

}  // namespace zrstore
