// Connection (TCP) server transport: a listener that accepts connections, and one transport per connected
// socket carrying record-marked calls and replies.
#ifndef TAVRPCSVC_SVC_VC_H
#define TAVRPCSVC_SVC_VC_H

#include "lib/tavrpcsvc/svc/svc.h"

// Listener on a listening TCP socket (made non-blocking, so a connection that vanishes before it is
// accepted cannot stall the loop). Null on failure. A connection it accepts while a largest record size is
// set reads and sends without blocking.
SVCXPRT *ks_svc_vc_create(int fd, unsigned send_size, unsigned receive_size);
// Connection transport on a connected socket. Null on failure; the socket then stays open for the caller.
SVCXPRT *ks_svc_fd_create(int fd, unsigned send_size, unsigned receive_size);
SVCXPRT *ks_svcfd_create(int fd, unsigned send_size, unsigned receive_size);

// The most argument bytes a call of (program, version, procedure) can use, or 0 when only the largest record
// bounds them. Connections accepted later hold at most that much of such a call's record beside its header
// and credentials: the rest is read and dropped as it arrives, while the arguments' decoder still sees the
// record's whole length, so a text longer than its call takes is refused by its length and never held. Set
// once, before the loop starts; null (the default) holds every record whole.
typedef unsigned (*ks_svc_args_limit_fn)(uint32_t program, uint32_t version, uint32_t procedure);
void ks_svc_vc_set_args_limit(ks_svc_args_limit_fn limit);

// Control requests of a listener: read and set the largest record size of connections it accepts.
constexpr unsigned SVCGET_CONNMAXREC = 3;
constexpr unsigned SVCSET_CONNMAXREC = 4;

// For the loop: reads what has arrived on a connection without blocking. 1 when a whole call is buffered
// (always for other transports), 0 when not yet, -1 when the connection is dead (closed, failed, or a
// record longer than its largest record size).
int ks_svc_vc_intake(SVCXPRT *xprt);
// Whether the transport is a listener (accepting is quick and is done on the loop thread).
bool ks_svc_vc_is_listener(SVCXPRT *xprt);
// As ks_svc_vc_intake, but the read waits up to `micros` for data when none has arrived: for a worker
// lingering on the connection it has just served. 0 after the wait (also with part of a call read, which
// the loop goes on assembling), and for a transport that is not a connection or a socket that does not block.
int ks_svc_vc_wait_call(SVCXPRT *xprt, long micros);
// Marks a connection dead: it is destroyed once the call being served is done.
void ks_svc_vc_kill(SVCXPRT *xprt);
// Whether the client of a connection has gone: it closed its end (or shut its sending side), the
// connection failed, or the transport is dead. Nothing is read. False for other transports and null: a
// wait on a client's behalf watches this between its slices.
bool ks_svc_vc_peer_gone(SVCXPRT *xprt);
// Closes and frees a connection or listener that has already left the transport table.
void ks_svc_vc_release(SVCXPRT *xprt);

// Closes, under the transport lock, the connections in `set` (null: the watched set) that have stopped inside
// a record for longer than `stall_ms` or whose record, under way for longer than that, has come at less than
// 1 KiB a second on average, or that have been idle for longer than `idle_ms` when `also_blocking` or they
// are non-blocking (a negative limit: never). The number closed. The quiet is measured up to `looked_ms`
// (monotonic milliseconds; negative: now), the last moment the loop looked at the sockets: while the loop
// serves a long call nothing is read, and what a client sent meanwhile is not its silence.
int ks_svc_vc_close_quiet(const ks_fd_set *set, long idle_ms, bool also_blocking, long stall_ms,
                          long looked_ms);
// Closes connections in `set` idle for more than `limit_seconds` (with limit 0: the longest idle one), only
// non-blocking ones unless `also_blocking`. 1 when at least one was closed.
int ks_svc_clean_idle(ks_fd_set *set, int limit_seconds, int also_blocking);
// Closes a watched connection to make room for a new client: one on which no whole call has come yet, else
// one whose client has not logged in on it (ks_svc_vc_set_logged_in), else any; of those the one whose last
// receipt is oldest. false when there is none.
bool ks_svc_close_idlest();

// Marks a connection as the user's: one its client logged in on (the program's dispatch routine says so,
// during a call that logged in), or one whose call carries the session or credential of a login
// (ks_svc_vc_set_user_check). Such a connection is closed last to make room; its records are not counted in
// the budget below, and its sends wait for its client as long as it reads, two seconds from the last byte
// it took, where the sends for other clients share two seconds of waiting in all, given back at a tenth of
// the time that passes.
void ks_svc_vc_set_logged_in(SVCXPRT *xprt);

// What the first bytes of a call record show: its program, version and procedure, its credential, and the
// first bytes of its arguments that have arrived (all of them in a whole record, unless the arguments'
// limit dropped some).
struct ks_svc_call_head {
  uint32_t program;
  uint32_t version;
  uint32_t procedure;
  opaque_auth credential;
  const char *arguments;
  unsigned arguments_length;
};
// Whether a call carries the session or the credential of a client that logged in. Asked, on the thread
// that reads the connection, about each call record of a connection not yet the user's: before the record
// grows past the receive buffer (its header, credential and the arguments' first bytes are in by then), so
// that a large record of the user's is never counted in the budget nor closed for it, and otherwise once the
// record is whole, before its call is served. True marks the connection the user's (ks_svc_vc_set_logged_in)
// from that call on. Set once, before the loop starts; null (the default) asks nothing.
typedef bool (*ks_svc_user_check_fn)(const ks_svc_call_head *head);
void ks_svc_vc_set_user_check(ks_svc_user_check_fn check);

// The budget of unfinished records: what connections whose client has not logged in hold for records past
// their receive buffer, all together, at most this many bytes (above 0; KS_SVC_UNFINISHED_DEFAULT, 128 MiB,
// until set). A connection whose record would need more is closed. A whole record counts until its buffer
// goes back (as its call's arguments are decoded, or as the next record starts).
constexpr long long KS_SVC_UNFINISHED_DEFAULT = 128LL << 20;
void ks_svc_vc_set_unfinished_limit(long long bytes);

#endif  // TAVRPCSVC_SVC_VC_H
