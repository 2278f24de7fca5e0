// Server side of ONC RPC: the table of registered transports and the socket set the service loop watches, the
// serving of one transport and the replies. The transport handle is in svc_xprt.h, the registration of
// dispatch routines in svc_reg.h.
#ifndef TAVRPCSVC_SVC_H
#define TAVRPCSVC_SVC_H

#include <netinet/in.h>

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/rpc_msg.h"
#include "lib/tavrpcsvc/svc/svc_xprt.h"
#include "lib/tavrpcsvc/xdr/xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

// Marks a connection being served low priority for calls of its own that were refused (or takes the mark
// off). On a worker pool the connections so marked wait in a line of their own (and those marked by
// ks_svc_defer_call in another), served by one worker at a time, and given a turn in every few while other
// connections wait: clients that keep the server busy in vain (sending wrong passwords) cost their own turns
// and not the others', and cannot starve a client that mistyped once. `sender` names whom the connection
// serves (the dispatch routine's choice: a peer address and a login name, say): a line takes its senders in
// turn, so that a sender with many connections has no more turns than one with one. No effect in
// single-threaded mode.
void ks_svc_set_low_priority(SVCXPRT *xprt, bool low, uint64_t sender);
// For a call whose sender had calls refused on other connections (a sender that reconnected, shedding its
// mark): marks the connection being served low priority for that sender and puts the call back unanswered,
// to be decoded and dispatched anew in the connection's turn in the low line; the dispatch routine then
// returns without a reply. false, with nothing changed, in single-threaded mode, on a connection of low
// priority already, and when the call cannot be read again (SVCSET_CALL_AGAIN).
bool ks_svc_defer_call(SVCXPRT *xprt, uint64_t sender);

// A connection that a frame of the loop thread, or a call suspended or resumed on it, still uses outlives its
// destroy: destroyed while pinned, it leaves the table at once, is marked dead (no reply goes out on it any
// more) and keeps its memory and socket until the last unpin, so its address and descriptor are never those
// of a newer connection while it is still named. Single-threaded mode (the loop thread); on a worker pool a
// worker's hold keeps its transport, and these do nothing.
void ks_svc_pin(SVCXPRT *xprt);
void ks_svc_unpin(SVCXPRT *xprt);

// The socket set of the service loop: a count and room for 1024 sockets.
constexpr unsigned KS_FD_SETSIZE = 1024;
struct ks_fd_set {
  unsigned fd_count;
  int fd_array[KS_FD_SETSIZE];
};
bool ks_fd_isset(int fd, const ks_fd_set *set);

// The watched set; guarded by the transport lock.
extern ks_fd_set ks_svc_fdset;

// At most this many transports are registered at once.
constexpr unsigned KS_MAX_XPRTS = 1023;

// Adds a transport to the table and its socket to the watched set (and marks the socket not inherited by
// child processes). 0 when the table is full.
int ks_xprt_register(SVCXPRT *xprt);
// Removes a transport from the watched set and the table, and from the hold of the worker that holds it.
void ks_xprt_unregister(SVCXPRT *xprt);

// A successful reply with the results; 1 when the reply and the results could be encoded and sent.
int ks_svc_sendreply(SVCXPRT *xprt, xdrproc_t xdr_results, void *results);
void ks_svcerr_noproc(SVCXPRT *xprt);
void ks_svcerr_decode(SVCXPRT *xprt);
void ks_svcerr_systemerr(SVCXPRT *xprt);
void ks_svcerr_noprog(SVCXPRT *xprt);
void ks_svcerr_progvers(SVCXPRT *xprt, uint32_t low, uint32_t high);
void ks_svcerr_auth(SVCXPRT *xprt, auth_stat why);
void ks_svcerr_weakauth(SVCXPRT *xprt);

// Serves the calls waiting on one transport, until it is idle or has been destroyed.
void ks_svc_getreq_xprt(SVCXPRT *xprt);
// How a transport stands after ks_svc_serve_calls: destroyed or no longer the caller's, without a whole call
// buffered, or with one.
enum ks_serve_result : int { KS_SERVE_GONE, KS_SERVE_IDLE, KS_SERVE_MORE };
// Serves at most `max_calls` of the calls waiting on one transport (0: all of them).
ks_serve_result ks_svc_serve_calls(SVCXPRT *xprt, int max_calls);
// Whether the calling thread may go on serving the transport: on a worker, that its hold still names it
// (destroying a transport clears it there); elsewhere, that it is still registered.
bool ks_svc_holds(SVCXPRT *xprt);

// Number of registered transports and the transport at an index (null beyond the end), under the lock.
unsigned ks_xprt_count();
SVCXPRT *ks_xprt_at(unsigned index);
SVCXPRT *ks_xprt_at_locked(unsigned index);
// Whether the transport is registered; the _locked form with the transport lock held.
bool ks_xprt_is_registered(SVCXPRT *xprt);
bool ks_xprt_is_registered_locked(SVCXPRT *xprt);
// Appends a socket to the watched set unless it is there or the set is full; transport lock held for writing.
bool ks_xprt_watch_fd(int fd);
// Puts the transport's socket back into the watched set and wakes a waiting loop; the transport lock is held
// for writing. Does nothing for an unregistered transport or after ks_svc_exit.
void ks_xprt_add_watch(SVCXPRT *xprt);
// The same for a transport that holds a whole call already read, or may have one waiting (a connection
// just accepted): the loop looks at it in the turn under way or the next, whether or not its socket
// becomes readable.
void ks_xprt_add_watch_ready(SVCXPRT *xprt);
// Copies the watched sockets marked so; transport lock held. They stay marked until the
// loop has looked at their transport (ks_xprt_unmark_ready, transport lock held for writing) or they leave
// the watched set.
void ks_xprt_copy_ready(ks_fd_set *ready);
void ks_xprt_unmark_ready(SVCXPRT *xprt);
bool ks_xprt_is_marked_ready(SVCXPRT *xprt);
// Whether the transport is registered and its socket watched; transport lock held.
bool ks_xprt_is_watched_locked(SVCXPRT *xprt);
// Empties the watched set; transport lock held for writing.
void ks_xprt_clear_watched();

// The transport lock guards the table and the watched set.
void ks_xprt_lock_read();
void ks_xprt_lock_write();
void ks_xprt_unlock();
// With the transport lock held for writing.
void ks_xprt_unregister_locked(SVCXPRT *xprt);
// Takes the socket out of the watched set (the transport stays registered); transport lock held for writing.
void ks_xprt_drop_watch(SVCXPRT *xprt);
// Copies the watched set; transport lock held.
void ks_xprt_copy_watched(ks_fd_set *copy);

// A buffer size after the rule of the transports: 0 means the transport's default, above 262144 is cut.
unsigned ks_rpc_get_buffer_size(int size, unsigned default_size);

#endif  // TAVRPCSVC_SVC_H
