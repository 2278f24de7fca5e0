// The senders of refused logins. A sender is the peer address of a login's connection (without its port)
// and the login name: reconnecting does not change it, so a client that sends wrong passwords on a fresh
// connection each time stays known for them. All clients of one host share the address; those logging in
// under another name are other senders.
//
// The life of a login: before it is served, a login whose sender is known on a connection not yet of low
// priority is put back to wait for the sender's turn in the worker pool's low line of put-back connections
// (defer_login_of_known_sender); after it, a refusal marks the connection low priority (the low line of
// refused connections) and the sender known, and an accepted login takes the mark off and forgets the
// sender (note_login_outcome).
#ifndef ZRRPC_REFUSED_LOGINS_H
#define ZRRPC_REFUSED_LOGINS_H

#include <cstddef>

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/svc/svc.h"

namespace ZrRpc {

// How many senders are remembered: beyond it, the one whose last refusal is the oldest is forgotten.
constexpr size_t MOST_REFUSED_SENDERS = 4096;

// True when the login's call was put back to be served in the sender's turn (the caller drops it
// unanswered): its sender is known and its connection not of low priority yet.
bool defer_login_of_known_sender(SVCXPRT* transport, const Kesh::UString& user);

// After the login was served: `refused` when the login was refused for its credentials.
void note_login_outcome(SVCXPRT* transport, const Kesh::UString& user, bool refused);

}  // namespace ZrRpc

#endif
