#include "applets/webcm/wqweb/lib/request/wqw_client_wait.h"

#include <algorithm>

#include "platform/vcstore/base/vcs_clock.h"

namespace {

// The longest slice between two looks at the client, in seconds of the stand-in's clock.
constexpr double k_slice = 1;

wqw_client_gone_hook_t g_client_gone = nullptr;

bool client_gone() { return g_client_gone != nullptr && g_client_gone(); }

}  // namespace

void set_client_gone_hook(wqw_client_gone_hook_t hook) { g_client_gone = hook; }

bool wqw_client_wait(double seconds) {
  if (client_gone()) return false;
  if (!(seconds > 0)) return true;
  const double until = vcstore_clock_seconds() + std::min(seconds, WQW_LONGEST_CLIENT_WAIT);
  for (double left = until - vcstore_clock_seconds(); left > 0; left = until - vcstore_clock_seconds()) {
    vcstore_sleep(std::min(left, k_slice));
    if (client_gone()) return false;
  }
  return true;
}
