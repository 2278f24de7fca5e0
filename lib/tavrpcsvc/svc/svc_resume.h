// Resumable operations: an operation names itself by a key, ends its current reply, suspends, and goes on
// when a later call (possibly on another connection) presents the key; it then answers on the transport
// of that resuming call.
//
// Order of use: ks_svc_resume_get_key while serving the call; end the current reply; suspend
// (KS_RESUME_SUSPEND); once that returned KS_RESUME_OK, fetch (KS_RESUME_FETCH) the transport to answer on.
// The resuming call's dispatcher resumes (KS_RESUME_RESUME) with its own transport and sends no reply of
// its own; it frees its arguments before resuming, as once resumed the transport (its stream included)
// belongs to the resumed operation, which may be answering on it at once.
#ifndef TAVRPCSVC_SVC_RESUME_H
#define TAVRPCSVC_SVC_RESUME_H

#include "lib/tavrpcsvc/svc/svc.h"

// Room for a key, "%d.%d.%d" of process id, worker id (0 single-threaded) and sequence number.
constexpr unsigned KS_RESUME_KEY_SIZE = 80;

// Operations of ks_svc_resume_operation.
enum ks_resume_op : int {
  KS_RESUME_SUSPEND = 0,  // suspend the operation being served
  KS_RESUME_RESUME = 1,   // resume the operation of the key on the caller's transport
  KS_RESUME_FETCH = 2,    // fetch the transport the resumed operation answers on
};

// Results of ks_svc_resume_operation.
enum ks_resume_result : int {
  KS_RESUME_OK = 0,
  KS_RESUME_BADKEY = 1,       // the key does not hold three numbers
  KS_RESUME_OTHERPROC = 2,    // the key belongs to another process
  KS_RESUME_STALE = 3,        // the key's sequence number is not that of the operation
  KS_RESUME_HELD = 4,         // resume: the suspended operation holds a transport already (threaded)
  KS_RESUME_NOMATCH = 5,      // no suspended operation or no resuming call matches the key (threaded)
  KS_RESUME_TIMEDOUT = 6,     // suspend: the time-out passed, or the nested loop's wait failed
  KS_RESUME_BADOP = 7,        // op other than the three above
  KS_RESUME_CALLER_GONE = 8,  // suspend: the suspended call's client has gone (single-threaded)
};

// Writes the key of the call being served on `xprt` into `key` (KS_RESUME_KEY_SIZE bytes). 0 in threaded
// mode when no busy worker holds `xprt`.
int ks_svc_resume_get_key(SVCXPRT *xprt, char *key);
// op: a ks_resume_op; *xprtp is the caller's transport in, and the transport to answer on
// out. Single-threaded mode suspends in a nested service loop on the calling thread until a resumption,
// the time-out, or the moment the client on *xprtp (the connection the suspended call's question went out
// on) goes: nobody can answer the question then, and the call ends its wait at once, after the calls that
// came before the client went; threaded mode gives the connection back to the loop and returns at once
// (poll with KS_RESUME_FETCH).
int ks_svc_resume_operation(int op, const char *key, SVCXPRT **xprtp);
// Stores `seconds` when above 0; returns the time-out in force (315 seconds at first).
int ks_svc_resume_set_timeout(int seconds);
// The clock the time-out is measured on: seconds of a monotonic clock, possibly scaled; null restores the
// wall clock. While a clock is set the nested loop waits in slices of at most 100 ms, so that a scaled
// time-out ends close to its scaled moment.
typedef double (*ks_resume_clock_t)(void);
void ks_svc_resume_set_clock(ks_resume_clock_t clock);

// Serves calls in a nested service loop on the calling thread for `seconds` (real ones, of a monotonic
// clock; at least one turn, which waits for nothing when `seconds` is 0), as a suspended operation's loop
// does, for a call that waits for something another call brings, other than a resumption (single-threaded
// mode). The waiting call's reply may be open: its connection is not served meanwhile, and it is current
// again afterwards. As a suspension's wait, the wait ends at once when the waiting call's client goes.
// Nothing of a suspension is touched. 1 when the time has passed or the client has gone; 0 when the loop
// cannot serve: threaded mode, after ks_svc_exit, or a failed wait.
int ks_svc_serve_for(double seconds);

#endif  // TAVRPCSVC_SVC_RESUME_H
