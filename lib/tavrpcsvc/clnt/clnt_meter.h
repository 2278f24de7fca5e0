// Calls of the metering callbacks by the creation functions.
#ifndef TAVRPCSVC_CLNT_METER_H
#define TAVRPCSVC_CLNT_METER_H

#include <cstdint>

#include "lib/tavrpcsvc/clnt/clnt.h"

// Run the stored callback, if any, outside the metering mutex.
void ks_clnt_meter_tcp(uint32_t prog, uint32_t vers, CLIENT *client);
void ks_clnt_meter_udp(uint32_t prog, uint32_t vers, CLIENT *client);

#endif  // TAVRPCSVC_CLNT_METER_H
