// The service loop: waits on the sockets of all registered transports and serves the ready ones, on its own
// thread (single-threaded mode) or on a pool of worker threads (threaded mode).
#pragma once

#include <poll.h>

#include "lib/tavrpcsvc/svc.h"

// Settings, before or while the loop runs (info points at an int):
// 0 set the largest record of connections accepted later (above 0: non-blocking connections), 1 read it;
// 2 set threaded mode (0 or 1; before the loop starts; answers 0 in every case), 3 read it;
// 4 set the worker count (above 0; before the loop starts), 5 read it. Other requests answer 0.
int ks_rpc_control(int request, void *info);

// Runs the loop until ks_svc_exit has emptied the watched set. Runs once per process: a second call returns
// at once with "ks_svc_run: could not initiate thread state".
void ks_svc_run();
// Ends the loop: the watched set is emptied and stays empty; registered transports stay registered and open,
// and no transport is watched again, so a client that keeps its connection open cannot keep the loop alive.
void ks_svc_exit();
// Serves every registered transport whose socket is in `ready`.
void ks_svc_getreqset(ks_fd_set *ready);

// Puts the transport's socket back into the watched set and wakes a waiting loop; the transport lock is held
// for writing. Does nothing for an unregistered transport or after ks_svc_exit.
void ks_xprt_add_watch(SVCXPRT *xprt);
// Clears the transport from the busy worker that holds it, so that worker does not put it back; the transport
// lock is held for writing.
void ks_svc_worker_forget(SVCXPRT *xprt);
// Single-threaded mode: counts the serving of a transport on the loop thread and remembers it as current.
void ks_svc_serving_begin(SVCXPRT *xprt);
// Whether the calling thread may go on serving the transport: on a worker, that its record still holds it
// (destroying a transport clears it there); elsewhere, that it is still registered.
bool ks_svc_holds(SVCXPRT *xprt);
// Whether the loop serves connections on a worker pool.
bool ks_svc_threaded();
// The largest record size set with request 0.
int ks_svc_max_record_size();

// Closes connections idle for more than `limit_seconds` (with limit 0: the longest idle one), only
// non-blocking ones unless `also_blocking`. 1 when at least one was closed.
int ks_svc_clean_idle(ks_fd_set *set, int limit_seconds, int also_blocking);

// The socket sets of one service loop. A loop keeps its own: the resume loop runs nested inside a call the
// main loop is still dispatching from its ready set.
struct ks_svc_loop_sets {
  ks_fd_set watched, idle_copy, ready;
  pollfd fds[KS_FD_SETSIZE];
};
// One turn of a service loop: waits up to `timeout_ms` for calls on the watched transports and serves them,
// or closes idle connections when the wait passes. An empty set or a failing wait is logged as
// "<who>: - select failed" and gives 0; otherwise 1.
int ks_svc_poll_once(ks_svc_loop_sets *sets, int timeout_ms, const char *who);

// For resumable operations (svc_resume): the sequence counter, and in single-threaded mode the transport
// the loop thread serves with its sequence number.
int ks_svc_sequence();
SVCXPRT *ks_svc_current(int *seq);
// Threaded mode: the worker id and hand-off sequence of the busy worker that holds `xprt`; false when none.
bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq);
// Threaded mode: suspend (0), resume (1) or fetch (2) against the busy workers, for the key's worker and
// sequence; answers a result code of ks_svc_resume_operation.
int ks_svc_busy_resume(int op, int worker, int seq, SVCXPRT **xprtp);
