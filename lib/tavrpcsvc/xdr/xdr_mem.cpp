/*
 * Runs an XDR stream over a caller's buffer. x_private is the current position, x_handy the bytes
 * left after it and x_base the start; xdrmem_create sets them, and each operation that moves the
 * position adjusts x_handy to match, so their sum stays the buffer's end. Reads and writes share
 * this one position.
 */
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// Two operation tables: when the buffer starts on a 4-byte boundary inline hands out pointers into it;
// otherwise inline gives nothing and every word goes through a byte copy.

bool_t getlong(XDR *xdrs, int32_t *lp) {
  // Checked before anything moves, so a failed call leaves the stream unchanged.
  if (xdrs->x_handy < sizeof(int32_t)) return 0;
  xdrs->x_handy -= sizeof(int32_t);
  uint32_t w;
  // memcpy because the position need not be aligned.
  std::memcpy(&w, xdrs->x_private, sizeof w);
  *lp = static_cast<int32_t>(ntohl(w));
  xdrs->x_private = static_cast<char *>(xdrs->x_private) + sizeof(int32_t);
  return 1;
}

bool_t putlong(XDR *xdrs, const int32_t *lp) {
  if (xdrs->x_handy < sizeof(int32_t)) return 0;
  xdrs->x_handy -= sizeof(int32_t);
  uint32_t w = htonl(static_cast<uint32_t>(*lp));
  std::memcpy(xdrs->x_private, &w, sizeof w);
  xdrs->x_private = static_cast<char *>(xdrs->x_private) + sizeof(int32_t);
  return 1;
}

bool_t getbytes(XDR *xdrs, char *addr, unsigned len) {
  if (xdrs->x_handy < len) return 0;
  xdrs->x_handy -= len;
  if (len) std::memmove(addr, xdrs->x_private, len);
  xdrs->x_private = static_cast<char *>(xdrs->x_private) + len;
  return 1;
}

bool_t putbytes(XDR *xdrs, const char *addr, unsigned len) {
  if (xdrs->x_handy < len) return 0;
  xdrs->x_handy -= len;
  if (len) std::memmove(xdrs->x_private, addr, len);
  xdrs->x_private = static_cast<char *>(xdrs->x_private) + len;
  return 1;
}

unsigned getpos(XDR *xdrs) {
  return static_cast<unsigned>(static_cast<char *>(xdrs->x_private) - xdrs->x_base);
}

bool_t setpos(XDR *xdrs, unsigned pos) {
  // The end is fixed, so moving back regains room: with 100 bytes and 40 used, setpos(8) leaves
  // x_handy at 92.
  char *end = static_cast<char *>(xdrs->x_private) + xdrs->x_handy;
  if (pos > static_cast<unsigned>(end - xdrs->x_base)) return 0;
  xdrs->x_private = xdrs->x_base + pos;
  xdrs->x_handy = static_cast<unsigned>(end - (xdrs->x_base + pos));
  return 1;
}

int32_t *inline_aligned(XDR *xdrs, unsigned len) {
  // Alignment is tested again here, since a getbytes of 3 can misalign a stream that began
  // aligned.
  if (xdrs->x_handy < len || reinterpret_cast<uintptr_t>(xdrs->x_private) % sizeof(int32_t) != 0)
    return nullptr;
  int32_t *buf = static_cast<int32_t *>(xdrs->x_private);
  xdrs->x_handy -= len;
  xdrs->x_private = static_cast<char *>(xdrs->x_private) + len;
  // The words are raw buffer contents in network byte order; the caller converts them.
  return buf;
}

int32_t *inline_unaligned(XDR *, unsigned) { return nullptr; }

// The buffer belongs to the caller, so nothing is released.
void destroy(XDR *) {}

long long remaining(XDR *xdrs) { return xdrs->x_handy; }

// Entries must follow the member order of xdr_ops.
const xdr_ops kAlignedOps = {getlong, putlong,        getbytes, putbytes, getpos,
                             setpos,  inline_aligned, destroy,  remaining};
const xdr_ops kUnalignedOps = {getlong, putlong,          getbytes, putbytes, getpos,
                               setpos,  inline_unaligned, destroy,  remaining};

}  // namespace

void xdrmem_create(XDR *xdrs, char *addr, unsigned size, xdr_op op) {
  xdrs->x_op = op;
  xdrs->x_ops = (reinterpret_cast<uintptr_t>(addr) % sizeof(int32_t)) == 0 ? &kAlignedOps : &kUnalignedOps;
  xdrs->x_public = nullptr;
  xdrs->x_private = addr;
  xdrs->x_base = addr;
  xdrs->x_handy = size;
}
