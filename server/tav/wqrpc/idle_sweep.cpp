/*
 * Times the closing of idle repository handles and carries it out; a close skipped for a waiting
 * call comes due again only after another full period.
 */
#include "server/tav/wqrpc/idle_sweep.h"

#include "server/tav/tavrpc/ireq_handler.h"

#include "platform/vcstore/vob/vob_ob.h"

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

void close_idle_handles() {
  if (!TavRpc::IreqHandler::call_waiting()) vob_ob_close_idle();
}

}  // namespace WqRpc
