// Whether the client of the call running now is still there, for a wait a call makes on its client's
// behalf: such a wait ends when the client goes, so that a client that asks and leaves does not hold the
// one service thread. The call running now is the innermost one: the newest interaction-request handler's
// call (its transport the resume call's once it was resumed), or without handlers the call the loop thread
// serves.
#ifndef TAVRPC_CALLER_PRESENCE_H
#define TAVRPC_CALLER_PRESENCE_H

namespace TavRpc {

// True when the client has closed its connection or the connection failed, and when a question of the call
// went unanswered (nobody takes its reply any more). False on a worker pool, where a call cannot tell.
bool caller_gone();

// Marks the connection of the call running now as one its client logged in on (ks_svc_vc_set_logged_in):
// the server spares it before connections of clients that never logged in. Nothing on a worker pool.
void note_caller_logged_in();

}  // namespace TavRpc

#endif
