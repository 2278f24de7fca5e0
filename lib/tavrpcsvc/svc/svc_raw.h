// The in-process raw transport: calls and replies pass through one buffer shared with the raw client.
#ifndef TAVRPCSVC_SVC_RAW_H
#define TAVRPCSVC_SVC_RAW_H

#include "lib/tavrpcsvc/svc/svc.h"

constexpr unsigned KS_RAW_BUFFER_SIZE = 8800;

// The transport of the process, made and registered on first use. It has no socket (xp_fd -1), so the
// service loop never waits on it; the raw client serves it directly.
SVCXPRT *ks_svc_raw_create();
SVCXPRT *ks_svcraw_create();
// The buffer shared by the raw transport and the raw client (KS_RAW_BUFFER_SIZE bytes).
char *ks_rpc_rawcombuf();

#endif  // TAVRPCSVC_SVC_RAW_H
