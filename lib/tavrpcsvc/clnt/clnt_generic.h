// Clients made from a host name: the server's address comes from the binder of that host.
#ifndef TAVRPCSVC_CLNT_GENERIC_H
#define TAVRPCSVC_CLNT_GENERIC_H

#include <cstdint>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/netconfig.h"

// A client over the first transport of the network type (null or empty: "netpath") whose binder knows
// (program, version). Without success the creation error holds the status of the last failure other than an
// address translation failure; a network type with no transport gives status 17.
CLIENT *ks_clnt_create(const char *host, uint32_t prog, uint32_t vers, const char *nettype);
// A client for the highest version in [low, high] that the server supports, decided by a null call with a
// time-out of 10 seconds; the version is stored in *vers_out.
CLIENT *ks_clnt_create_vers(const char *host, uint32_t prog, uint32_t *vers_out, uint32_t low, uint32_t high,
                            const char *nettype);
// A client over one transport, at the address the host's binder gives for (program, version).
CLIENT *ks_clnt_tp_create(const char *host, uint32_t prog, uint32_t vers, const netconfig *nconf);

#endif  // TAVRPCSVC_CLNT_GENERIC_H
