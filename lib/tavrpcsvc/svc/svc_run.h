// The service loop: waits on the sockets of all registered transports and serves the ready ones, on its own
// thread (single-threaded mode) or through the worker pool (threaded mode, svc_workers), and closes
// connections that stall inside a record. Connections idle between calls stay open.
#ifndef TAVRPCSVC_SVC_RUN_H
#define TAVRPCSVC_SVC_RUN_H

#include <poll.h>

#include "lib/tavrpcsvc/svc/svc.h"

// Requests of ks_rpc_control (info points at an int).
enum ks_rpc_control_request : int {
  // Largest record of connections accepted later (above 0; such connections are non-blocking); answers 1
  // when taken.
  KS_RPC_SET_MAX_RECORD = 0,
  KS_RPC_GET_MAX_RECORD = 1,
  // Threaded mode, 0 or 1, before the loop starts; answers 0 in every case.
  KS_RPC_SET_THREADED = 2,
  KS_RPC_GET_THREADED = 3,
  // Worker count (above 0), before the loop starts; answers 1 when taken.
  KS_RPC_SET_WORKERS = 4,
  KS_RPC_GET_WORKERS = 5,
};
// Reads or changes a setting; reads answer 1. Other requests answer 0.
int ks_rpc_control(int request, void *info);

// Starts what the loop serves with, the worker pool of threaded mode and its wake-up channel, so that a
// server can refuse to start, with the reason, before it tells its launcher that it serves. False, errno
// saying why, when the pool could not be completed (its threads leave again), or when called a second time.
// Optional: ks_svc_run starts them itself.
bool ks_svc_start();
// Runs the loop until ks_svc_exit has emptied the watched set and every connection handed to a worker has
// come back (so the replies of calls already handed over are out). Runs once per process: a second call, or
// one after a failed ks_svc_start, returns at once with "ks_svc_run: could not initiate thread state". As the
// loop starts (here, or in ks_svc_start) it reads two settings of the environment (platform/envsettings,
// which a server checks at its start): TAVRPCSVC_STALL_SECONDS, the stall limit below in seconds (a fraction
// allowed, from 0.001 to a day; the clean-up then looks every seventh of it), and
// TAVRPCSVC_UNFINISHED_RECORDS_BYTES, the budget of unfinished records (svc_vc.h), a whole number from 1.
void ks_svc_run();
// Ends the loop: the watched set is emptied and stays empty; registered transports stay registered and open,
// and no transport is watched again, so a client that keeps its connection open cannot keep the loop alive.
void ks_svc_exit();
// Serves every registered transport whose socket is in `ready`.
void ks_svc_getreqset(ks_fd_set *ready);

// The clean-up's clock, for tests: how often it runs (5 s) and how long a connection may stop inside a record
// (35 s), in milliseconds.
void ks_svc_set_clean_up_limits(long period_ms, long stall_ms);

// The socket sets of one service loop. Each loop keeps its own: the resume loop runs nested inside a call
// an outer loop is still dispatching from its ready set.
struct ks_svc_loop_sets {
  ks_fd_set watched, ready;
  ks_fd_set waiting;  // watched connections put back with a whole call already read
  pollfd fds[KS_FD_SETSIZE + 1];
  bool served = false;  // the last turn served something: the next one first waits without sleeping
  // A nested loop's waiting call's connection (null: none): its client's hang-up ends the wait of a turn,
  // also while the connection is not watched, and that turn serves that connection alone: the others wait
  // for the next turn, after the nested loop has ended.
  SVCXPRT *asker = nullptr;
};
// One turn of a service loop: waits up to `timeout_ms` for calls on the watched transports and serves them;
// closes stalled connections whenever the clean-up is due, whatever the traffic. A connection's quiet counts
// up to the last wait for the sockets: the time the loop spends serving is not its clients' silence. 0 when
// the loop must end: after ks_svc_exit (silently), or when the set is empty or the wait fails otherwise
// (logged as
// "<who>: - select failed"); otherwise 1.
int ks_svc_poll_once(ks_svc_loop_sets *sets, int timeout_ms, const char *who);

#endif  // TAVRPCSVC_SVC_RUN_H
