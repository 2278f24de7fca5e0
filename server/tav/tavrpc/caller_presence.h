// Whether the client of the call running now is still there, for a wait a call makes on its client's
// behalf: such a wait ends when the client goes, so that a client that asks and leaves does not hold the
// one service thread. The call running now is the innermost one: the newest interaction-request handler's
// call (its transport the resume call's once it was resumed), or without handlers the call the loop thread
// serves. And whose a connection is: the user's once its client logged in on it or its calls carry the
// credential of that login.
#ifndef TAVRPC_CALLER_PRESENCE_H
#define TAVRPC_CALLER_PRESENCE_H

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace TavRpc {

// True when the client has closed its connection or the connection failed, and when a question of the call
// went unanswered (nobody takes its reply any more). False on a worker pool, where a call cannot tell.
bool caller_gone();

// The credential of the call being dispatched, for the length of its dispatch (calls served inside it, in a
// nested loop, have their own). The dispatcher holds one around every call.
class DispatchedCredential {
 public:
  explicit DispatchedCredential(const opaque_auth& credential);
  ~DispatchedCredential();
  DispatchedCredential(const DispatchedCredential&) = delete;
  DispatchedCredential& operator=(const DispatchedCredential&) = delete;

 private:
  const opaque_auth* outer_;
};

// Marks the connection of the call running now as the user's (ks_svc_vc_set_logged_in), for a login that
// proved the user's password: the server spares it before connections of other clients. The login's RPC
// credential, when it has one (any flavour but AUTH_NONE), becomes the user's: a call that carries exactly
// those bytes on another connection makes that connection the user's too (carries_user_credential).
// Nothing on a worker pool.
void note_caller_logged_in();

// The runtime's check of a call's head (ks_svc_vc_set_user_check): whether the call carries the credential,
// flavour and every byte of its body, that the user's login came with.
bool carries_user_credential(const ks_svc_call_head* head);

}  // namespace TavRpc

#endif
