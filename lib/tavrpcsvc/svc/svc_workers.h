// The worker pool of threaded mode: the loop hands a connection with a whole call in hand to a free worker,
// which serves the calls waiting on it and gives it back to the loop's watched set.
#pragma once

#include "lib/tavrpcsvc/svc/svc.h"

// Starts `count` worker threads. false when the pool could not be completed (the threads made so far leave).
bool ks_svc_workers_start(int count);
// Waits for a free worker and hands it the transport, taking its socket out of the watched set. Does
// nothing when the socket is no longer watched (a worker has it, or the loop is ending).
void ks_svc_workers_hand_off(SVCXPRT *xprt);
// Waits until no worker holds a transport, so the replies of calls already handed over are out before the
// loop ends. A suspended operation holds none until it is resumed.
void ks_svc_workers_drain();

// Whether the calling thread is a worker; if so, *holds tells whether its record still holds `xprt`.
bool ks_svc_worker_holds(SVCXPRT *xprt, bool *holds);
// Clears the transport from the busy worker that holds it, so that worker does not put it back; the transport
// lock is held for writing.
void ks_svc_worker_forget(SVCXPRT *xprt);

// For resumable operations: the worker id and hand-off sequence of the busy worker that holds `xprt`; false
// when none.
bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq);
// Suspend, resume or fetch (ks_resume_op) against the busy workers, for the key's worker and sequence;
// answers a ks_resume_result.
int ks_svc_busy_resume(int op, int worker, int seq, SVCXPRT **xprtp);
