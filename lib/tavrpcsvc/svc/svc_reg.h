// Registrations of dispatch routines by (program, version, netid), and their announcement to the binder
// or the port mapper.
#ifndef TAVRPCSVC_SVC_REG_H
#define TAVRPCSVC_SVC_REG_H

#include <cstdint>

#include "lib/tavrpcsvc/svc/svc_xprt.h"

// The dispatch routine registered for (program, version), or null. *low and *high receive the lowest and
// highest version registered for the program (*high below *low when the program is not registered).
// Takes no lock: registrations are complete before the service loop starts.
ks_dispatch_fn ks_svc_lookup(uint32_t prog, uint32_t vers, uint32_t *low, uint32_t *high);

// Registers a dispatch routine for (program, version) on a transport. With a netconfig entry the pair is
// also announced to the binder. 0 when the pair is registered already with another routine.
struct netconfig;
int ks_svc_reg(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, const netconfig *nconf);
// Removes every registration of the pair.
void ks_svc_unreg(uint32_t prog, uint32_t vers);
// Older form: with protocol 6 or 17 the pair is announced to the port mapper with the transport's port;
// with 0 it is not announced.
int ks_svc_register(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, int protocol);
// Older form: removes the first registration of the pair.
void ks_svc_unregister(uint32_t prog, uint32_t vers);

#endif  // TAVRPCSVC_SVC_REG_H
