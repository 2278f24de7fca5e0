// One call through a client that each thread keeps for its last (host, program, version, network type).
#ifndef TAVRPCSVC_RPC_CALL_H
#define TAVRPCSVC_RPC_CALL_H

#include <cstdint>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

// Calls with a total time-out of 25 seconds (retry time-out 5 seconds on datagrams). A null or empty network
// type is "netpath". Any failure drops the thread's client; a failed creation returns its creation status.
clnt_stat ks_rpc_call(const char *host, uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t inproc,
                      void *in, xdrproc_t outproc, void *out, const char *nettype);
// ks_rpc_call over "udp".
int ks_callrpc(const char *host, uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t inproc, void *in,
               xdrproc_t outproc, void *out);

#endif  // TAVRPCSVC_RPC_CALL_H
