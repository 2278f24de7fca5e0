// Record-marking XDR stream over a byte connection (RFC 5531, section 11).
//
// Output is buffered and leaves in fragments of at most the send size; input is read through the read
// function in pieces of the receive size, or, as connections of the server do, each record is assembled
// whole without blocking before it is decoded.
#ifndef TAVRPCSVC_XDR_REC_H
#define TAVRPCSVC_XDR_REC_H

#include <sys/uio.h>

#include <cstddef>

#include "lib/tavrpcsvc/xdr/xdr.h"

// Status of a transport's input, shared by the record stream's non-blocking assembly and the transports.
enum xprt_stat { XPRT_DIED = 0, XPRT_MOREREQS = 1, XPRT_IDLE = 2 };

// Read and write functions: the number of bytes moved, or -1 on failure. A non-blocking read answers 0 when
// no data is there yet; a blocking read never answers 0.
typedef int (*ks_xdrrec_io_fn)(void *handle, char *buffer, int length);

// Gathered write: the pieces in order, as one write would send them joined; the bytes moved or -1.
typedef int (*ks_xdrrec_gather_fn)(void *handle, struct iovec *pieces, int count);

// On failure writes "ks_xdrrec_create: out of memory" and leaves a stream whose every operation fails
// (x_private is then null).
void ks_xdrrec_create(XDR *xdrs, unsigned send_size, unsigned receive_size, void *handle,
                      ks_xdrrec_io_fn readit, ks_xdrrec_io_fn writeit);

// Lets long byte runs leave through `gather`: the fragments they fill are sent straight from the caller's
// bytes, several in one write, instead of being copied into the buffer and sent one by one. The fragments,
// and so the bytes on the connection, stay exactly as the buffer would have made them.
void ks_xdrrec_set_gather(XDR *xdrs, ks_xdrrec_gather_fn gather);

// Ends the record being written. With send_at_once 0 a short record may stay in the buffer behind the
// previous one; otherwise the buffer is sent.
bool_t ks_xdrrec_endofrecord(XDR *xdrs, bool_t send_at_once);
// Discards the rest of the current input record and prepares for the next one.
bool_t ks_xdrrec_skiprecord(XDR *xdrs);
// Skips to the end of the current record; 1 when no more input is buffered.
bool_t ks_xdrrec_eof(XDR *xdrs);

// Switches to non-blocking assembly of whole records of at most max_record bytes (0: the receive size).
bool_t ks_xdrrec_setnonblock(XDR *xdrs, int max_record);

// Non-blocking assembly: once the first KS_XDRREC_KEEP_HEAD bytes of a record (all of a shorter one) have
// arrived, the keep function says, from them, how many bytes of the record are worth holding (0: all). The
// bytes past that are read and dropped as they arrive; the record is decoded from the bytes held, and the
// stream's remaining count still includes the dropped ones, so that a length past what was held reads as a
// length the record carries (refused by its size), not as a record cut short. Reading past what was held
// fails.
constexpr unsigned KS_XDRREC_KEEP_HEAD = 24;
typedef unsigned (*ks_xdrrec_keep_fn)(void *handle, const char *head, unsigned length);
void ks_xdrrec_set_keep(XDR *xdrs, ks_xdrrec_keep_fn keep);

// Non-blocking assembly: the watch is told of each change of the input buffer's size, from and to, in bytes
// (the buffer starts at the receive size): before it grows, and the growth is refused when the watch answers
// false (the assembly then fails as a dead connection does), and after it shrinks (the answer is not read).
typedef bool (*ks_xdrrec_resize_fn)(void *handle, size_t from, size_t to);
void ks_xdrrec_set_resize_watch(XDR *xdrs, ks_xdrrec_resize_fn watch);

// Reads what has arrived of the next record without blocking. 1 when a whole record is buffered and ready
// for decoding; otherwise 0 with *status dead (closed, failed or oversized), more-requests (incomplete) or
// idle (nothing of a record yet). The buffer grows only with the bytes that arrive, doubling, so it holds at
// most twice what arrived; one assembly reads at most a mebibyte of the socket, leaving the rest for the
// next (0 and more-requests or idle, as when nothing more had arrived).
bool_t ks_xdrrec_getrec(XDR *xdrs, xprt_stat *status);
// The same assembly, leaving a whole record buffered for the getrec that follows (which then reads nothing).
bool_t ks_xdrrec_assemble(XDR *xdrs, xprt_stat *status);
// The same assembly from the bytes already read, reading the socket only when the last read filled what it
// asked for (more may be waiting). For the check after a call: a caller that then waits on the socket for
// readability still sees anything that arrives, and a drained socket costs no further read.
bool_t ks_xdrrec_assemble_arrived(XDR *xdrs, xprt_stat *status);
// Gives back the buffer of an assembled record that grew past the receive size, once the get operations have
// what they need of it (the arguments of a call): the rest of the call runs without the record's memory
// rather than until the next record starts. Nothing of the record can be read after it. 1 when a buffer went
// back; 0, with the record untouched, for a record that fits the receive size or a blocking stream.
bool_t ks_xdrrec_release_record(XDR *xdrs);
// Makes the assembled record being decoded ready again from its start, as if just assembled: for a call
// that is put back unanswered, to be decoded anew when it is served. 1 when so; 0, with nothing changed, for
// a blocking stream, a record not assembled whole or already handed back to the get operations, and one
// whose buffer went back (ks_xdrrec_release_record).
bool_t ks_xdrrec_reread_record(XDR *xdrs);
// Whether part of a record, and not all of it, has arrived (non-blocking assembly only).
bool_t ks_xdrrec_midrecord(XDR *xdrs);
// The first bytes of the record being assembled, or of the last one assembled until the next one starts,
// as far as they are held (record marks left out), and their count in *length: for a look at a call's
// header before it is decoded. Null and 0 for a blocking stream.
const char *ks_xdrrec_record_bytes(XDR *xdrs, unsigned *length);
// The bytes of that record that have arrived so far, its record marks left out; 0 when not mid-record.
unsigned ks_xdrrec_midrecord_bytes(XDR *xdrs);
// Drops what is buffered of the record being written. 1 when none of it had been sent yet; 0 when earlier
// fragments already left, so the peer holds a cut-off record and the connection cannot be used further.
bool_t ks_xdrrec_abandon_record(XDR *xdrs);

#endif  // TAVRPCSVC_XDR_REC_H
