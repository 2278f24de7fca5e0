#include "server/tav/wqrpc/idle_sweep.h"

namespace WqRpc {

bool IdleSweep::due(long now_seconds) {
  if (!started_) {
    started_ = true;
    last_ = now_seconds;
    return false;
  }
  if (now_seconds - last_ <= PERIOD_SECONDS) {
    return false;
  }
  last_ = now_seconds;
  return true;
}

}  // namespace WqRpc
