// The reply side every client shares: the reply's status, the check of its verifier, the results, and the
// refresh of the credentials after an authentication error.
#ifndef TAVRPCSVC_CLNT_REPLY_H
#define TAVRPCSVC_CLNT_REPLY_H

#include "lib/tavrpcsvc/clnt/clnt.h"

// Clears a reply for decoding its header; the results are left in the stream for ks_clnt_take_reply.
void ks_clnt_reply_init(rpc_msg *reply);
// Frees the verifier the reply decoder kept, and clears it.
void ks_clnt_free_verifier(opaque_auth *verf);
// Takes a decoded reply: records its status in *error, checks the verifier and decodes the results from xdrs
// with xres when the call was accepted, and frees the verifier. True when the call must be sent again: the
// server refused the credentials and the client's authentication refreshed them (at most *refreshes times).
// A results filter that fails keeps a status the stream recorded already (a receive failure, a time-out).
bool ks_clnt_take_reply(CLIENT *cl, rpc_msg *reply, XDR *xdrs, xdrproc_t xres, void *res, rpc_err *error,
                        int *refreshes);

#endif  // TAVRPCSVC_CLNT_REPLY_H
