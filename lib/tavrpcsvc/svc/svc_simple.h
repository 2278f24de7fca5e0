// Simplified registration of single procedures, each with its argument and result filters.
#ifndef TAVRPCSVC_SVC_SIMPLE_H
#define TAVRPCSVC_SVC_SIMPLE_H

#include <cstdint>

#include "lib/tavrpcsvc/xdr/xdr.h"

// The routine gets the decoded arguments and returns a pointer to the results, or null for no reply.
typedef char *(*ks_simple_routine)(char *arguments);

// Registers the procedure on a transport of every entry of the network type (null: "netpath"). 0 ok, -1
// failure (procedure 0 is refused: the runtime answers it itself).
int ks_rpc_reg(uint32_t prog, uint32_t vers, uint32_t proc, ks_simple_routine routine, xdrproc_t in_proc,
               xdrproc_t out_proc, const char *nettype);
// ks_rpc_reg over "udp".
int ks_registerrpc(int prog, int vers, int proc, ks_simple_routine routine, xdrproc_t in_proc,
                   xdrproc_t out_proc);

#endif  // TAVRPCSVC_SVC_SIMPLE_H
