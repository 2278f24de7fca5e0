// Streamed replies: a long reply leaves a connection in fragments of one record while it is still being
// encoded. Begun with ks_svc_sendreply_start (header and first results), continued by encoding straight
// into the stream from ks_svc_sendreply_get_xdrs, ended with ks_svc_sendreply_finish.
#ifndef TAVRPCSVC_SVC_STREAM_H
#define TAVRPCSVC_SVC_STREAM_H

#include "lib/tavrpcsvc/svc/svc.h"

// 1 when the reply header and the first results were encoded; 0 otherwise, also on a transport that is
// not a connection (datagrams and the raw channel have no streamed replies).
int ks_svc_sendreply_start(SVCXPRT *xprt, xdrproc_t proc, void *results);
// The stream of the open streamed reply, or null when none is open.
XDR *ks_svc_sendreply_get_xdrs(SVCXPRT *xprt);
// Encodes the last results (none when `results` is null) and ends the record; 1 when it was ended.
int ks_svc_sendreply_finish(SVCXPRT *xprt, xdrproc_t proc, void *results);

#endif  // TAVRPCSVC_SVC_STREAM_H
