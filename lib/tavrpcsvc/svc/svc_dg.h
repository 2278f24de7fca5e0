// Datagram (UDP) server transport with its optional reply cache.
#ifndef TAVRPCSVC_SVC_DG_H
#define TAVRPCSVC_SVC_DG_H

#include "lib/tavrpcsvc/svc/svc.h"

// Null after "ks_svc_dg_create: %s" when the socket's facts cannot be read or memory runs out.
SVCXPRT *ks_svc_dg_create(int fd, unsigned send_size, unsigned receive_size);
// Keeps the replies of the last `size` calls, so a retransmitted call is answered again without running
// the procedure. 1 when the cache was made; 0 when it exists already or memory runs out.
int svc_enablecache(SVCXPRT *xprt, unsigned size);

#endif  // TAVRPCSVC_SVC_DG_H
