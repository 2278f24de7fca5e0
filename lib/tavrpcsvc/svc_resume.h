// Resumable operations: an operation names itself by a key, ends its current reply, suspends, and goes on
// when a later call (possibly on another connection) presents the key; it then answers on the transport
// of that resuming call.
//
// Order of use: ks_svc_resume_get_key while serving the call; end the current reply; suspend with op 0;
// once that returned 0, fetch (op 2) the transport to answer on. The resuming call's dispatcher resumes
// (op 1) with its own transport and sends no reply of its own.
#pragma once

#include "lib/tavrpcsvc/svc.h"

// Room for a key, "%d.%d.%d" of process id, worker id (0 single-threaded) and sequence number.
constexpr unsigned KS_RESUME_KEY_SIZE = 80;

// Results of ks_svc_resume_operation.
enum ks_resume_result : int {
  KS_RESUME_OK = 0,
  KS_RESUME_BADKEY = 1,     // the key does not hold three numbers
  KS_RESUME_OTHERPROC = 2,  // the key belongs to another process
  KS_RESUME_STALE = 3,      // the key's sequence number is not that of the operation
  KS_RESUME_HELD = 4,       // resume: the suspended operation holds a transport already (threaded)
  KS_RESUME_NOMATCH = 5,    // no suspended operation or no resuming call matches the key (threaded)
  KS_RESUME_TIMEDOUT = 6,   // suspend: the time-out passed, or the nested loop's wait failed
  KS_RESUME_BADOP = 7,      // op other than 0, 1 and 2
};

// Writes the key of the call being served on `xprt` into `key` (KS_RESUME_KEY_SIZE bytes). 0 in threaded
// mode when no busy worker holds `xprt`.
int ks_svc_resume_get_key(SVCXPRT *xprt, char *key);
// op 0 suspend, 1 resume, 2 fetch; *xprtp is the caller's transport in, and the transport to answer on
// out. Single-threaded mode suspends in a nested service loop on the calling thread until a resumption
// or the time-out; threaded mode gives the connection back to the loop and returns at once (poll op 2).
int ks_svc_resume_operation(int op, const char *key, SVCXPRT **xprtp);
// Stores `seconds` when above 0; returns the time-out in force (315 seconds at first).
int ks_svc_resume_set_timeout(int seconds);
