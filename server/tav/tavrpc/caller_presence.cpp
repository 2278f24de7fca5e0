#include "server/tav/tavrpc/caller_presence.h"

#include "server/tav/tavrpc/ireq_handler.h"

#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace TavRpc {

namespace {

enum class Caller { kUnknown, kUnanswered, kFound };

// The transport the call running now answers on (kFound); kUnanswered when a question of the call went
// unanswered and nobody takes its reply; kUnknown on a worker pool, or outside a call.
Caller current_caller(SVCXPRT** transport) {
  *transport = nullptr;
  if (ks_svc_threaded()) return Caller::kUnknown;
  if (const IreqHandler* handler = IreqHandler::lookup(nullptr)) {
    // The look-up is the handler's own, without its fatal end: a probe does not judge the call.
    if (ks_svc_resume_operation(KS_RESUME_FETCH, handler->resume_key(), transport) != KS_RESUME_OK)
      return Caller::kUnknown;
    return *transport != nullptr ? Caller::kFound : Caller::kUnanswered;
  }
  int sequence = 0;
  *transport = ks_svc_current(&sequence);
  return *transport != nullptr ? Caller::kFound : Caller::kUnknown;
}

}  // namespace

bool caller_gone() {
  SVCXPRT* transport = nullptr;
  switch (current_caller(&transport)) {
    case Caller::kUnanswered: return true;
    case Caller::kFound: return ks_svc_vc_peer_gone(transport);
    case Caller::kUnknown: break;
  }
  return false;
}

void note_caller_logged_in() {
  SVCXPRT* transport = nullptr;
  if (current_caller(&transport) == Caller::kFound) ks_svc_vc_set_logged_in(transport);
}

}  // namespace TavRpc
