#include "server/tav/tavrpc/caller_presence.h"

#include "server/tav/tavrpc/ireq_handler.h"

#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace TavRpc {

bool caller_gone() {
  if (ks_svc_threaded()) return false;
  SVCXPRT* transport = nullptr;
  if (const IreqHandler* handler = IreqHandler::lookup(nullptr)) {
    // The look-up is the handler's own, without its fatal end: a probe does not judge the call.
    if (ks_svc_resume_operation(KS_RESUME_FETCH, handler->resume_key(), &transport) != KS_RESUME_OK)
      return false;
    // No transport: a question of the call went unanswered, and nobody takes its reply.
    return transport == nullptr || ks_svc_vc_peer_gone(transport);
  }
  int sequence = 0;
  transport = ks_svc_current(&sequence);
  return ks_svc_vc_peer_gone(transport);
}

}  // namespace TavRpc
