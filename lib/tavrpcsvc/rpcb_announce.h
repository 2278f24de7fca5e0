// Announcing registrations to the binder (rpcbind) and the port mapper of the host.
//
// The binder client is not part of the server runtime yet: every announcement and withdrawal reports
// failure with a diagnostic, and registrations stay local to the process.
#pragma once

#include <cstdint>

#include "netconfig.h"
#include "svc.h"

int ks_rpcb_announce(uint32_t prog, uint32_t vers, const netconfig *nconf, const netbuf *address);
int ks_rpcb_withdraw(uint32_t prog, uint32_t vers, const netconfig *nconf);
int ks_pmap_announce(uint32_t prog, uint32_t vers, int protocol, unsigned port);
int ks_pmap_withdraw(uint32_t prog, uint32_t vers);
