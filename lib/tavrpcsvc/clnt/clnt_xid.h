// First transaction ids of new clients.
#ifndef TAVRPCSVC_CLNT_XID_H
#define TAVRPCSVC_CLNT_XID_H

#include <cstdint>

// Process id XOR the current seconds XOR microseconds (datagram clients).
uint32_t ks_clnt_dg_first_xid();
// The same value XOR a process-wide counter that grows by one per connection client.
uint32_t ks_clnt_vc_first_xid();

#endif  // TAVRPCSVC_CLNT_XID_H
