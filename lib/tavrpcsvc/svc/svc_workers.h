// The worker pool of threaded mode: the loop puts a connection with a whole call in hand into the run queue,
// whose connections the workers serve in turn; a connection with nothing more to read goes back to the
// loop's watched set.
#ifndef TAVRPCSVC_SVC_WORKERS_H
#define TAVRPCSVC_SVC_WORKERS_H

#include "lib/tavrpcsvc/svc/svc.h"

// Starts `count` worker threads. false when the pool could not be completed (the threads made so far leave).
bool ks_svc_workers_start(int count);
// Takes the transport's socket out of the watched set and puts the transport at the back of the run queue,
// waking an idle worker if there is one; never waits. Does nothing when the socket is no longer watched (a
// worker has it, or the loop is ending).
void ks_svc_workers_hand_off(SVCXPRT *xprt);
// Waits until the run queue is empty and no worker holds a transport, so the replies of calls already read
// are out before the loop ends. A suspended operation holds none until it is resumed.
void ks_svc_workers_drain();

// What resumable operations do against the busy workers, and what comes of it.
enum ks_busy_op : int {
  KS_BUSY_SUSPEND,  // the keyed worker lets its connection go back to the loop
  KS_BUSY_RESUME,   // the keyed (suspended) worker takes over the transport of the resuming call
  KS_BUSY_FETCH,    // the transport the keyed worker holds
};
enum ks_busy_result : int {
  KS_BUSY_OK,
  KS_BUSY_STALE,    // the keyed worker serves another hand-off than the key's
  KS_BUSY_HELD,     // resume: the keyed worker holds a transport already
  KS_BUSY_NOMATCH,  // no keyed worker, or no worker holds the resuming call's transport
};

// For resumable operations: the worker id and hand-off sequence of the busy worker that holds `xprt`; false
// when none.
bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq);
// Runs `op` against the busy workers for the key's worker and sequence.
ks_busy_result ks_svc_busy_operation(ks_busy_op op, int worker, int seq, SVCXPRT **xprtp);

#endif  // TAVRPCSVC_SVC_WORKERS_H
