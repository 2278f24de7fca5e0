#include "server/tav/tavrpc/caller_presence.h"

#include "server/tav/tavrpc/ireq_handler.h"

#include <algorithm>
#include <cstring>

#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace TavRpc {

namespace {

// The credential of the call being dispatched, and the one the user's login came with, its flavour and
// body kept whole (loop thread only: the runtime asks its check on the thread that reads the connection).
const opaque_auth* g_dispatched = nullptr;
enum_t g_user_flavour = AUTH_NONE;
char g_user_body[MAX_AUTH_BYTES];
unsigned g_user_length = 0;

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

DispatchedCredential::DispatchedCredential(const opaque_auth& credential) : outer_(g_dispatched) {
  g_dispatched = &credential;
}

DispatchedCredential::~DispatchedCredential() { g_dispatched = outer_; }

void note_caller_logged_in() {
  SVCXPRT* transport = nullptr;
  if (current_caller(&transport) != Caller::kFound) return;
  ks_svc_vc_set_logged_in(transport);
  // AUTH_NONE carries nothing: it names every client alike.
  if (g_dispatched == nullptr || g_dispatched->oa_flavor == AUTH_NONE) return;
  g_user_length = std::min(g_dispatched->oa_length, MAX_AUTH_BYTES);
  std::memcpy(g_user_body, g_dispatched->oa_base, g_user_length);
  g_user_flavour = g_dispatched->oa_flavor;
}

bool carries_user_credential(const ks_svc_call_head* head) {
  const opaque_auth& credential = head->credential;
  if (credential.oa_flavor == AUTH_NONE) return false;
  return credential.oa_flavor == g_user_flavour && credential.oa_length == g_user_length &&
         std::memcmp(credential.oa_base, g_user_body, g_user_length) == 0;
}

}  // namespace TavRpc
