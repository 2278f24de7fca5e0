// Registrations of dispatch routines by (program, version, netid).
#ifndef TAVRPCSVC_SVC_REG_H
#define TAVRPCSVC_SVC_REG_H

#include <cstdint>

#include "lib/tavrpcsvc/svc/svc.h"

// The dispatch routine registered for (program, version), or null. *low and *high receive the lowest and
// highest version registered for the program (*high below *low when the program is not registered).
// Takes no lock: registrations are complete before the service loop starts.
ks_dispatch_fn ks_svc_lookup(uint32_t prog, uint32_t vers, uint32_t *low, uint32_t *high);

#endif  // TAVRPCSVC_SVC_REG_H
