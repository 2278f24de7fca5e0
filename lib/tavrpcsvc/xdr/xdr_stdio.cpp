/*
 * Carries XDR items over a C FILE by way of an xdr_ops table whose functions take the FILE back
 * out of x_private. Integers are swapped between host and network order on the way, while byte
 * runs pass through unchanged. The caller opens and closes the file; the stream only borrows it.
 */
#include "lib/tavrpcsvc/xdr/xdr_stdio.h"

#include <arpa/inet.h>

#include <climits>

namespace {

FILE *file_of(XDR *xdrs) { return static_cast<FILE *>(xdrs->x_private); }

bool_t getlong(XDR *xdrs, int32_t *lp) {
  uint32_t w;
  if (std::fread(&w, sizeof w, 1, file_of(xdrs)) != 1) return 0;
  *lp = static_cast<int32_t>(ntohl(w));
  return 1;
}

bool_t putlong(XDR *xdrs, const int32_t *lp) {
  uint32_t w = htonl(static_cast<uint32_t>(*lp));
  return std::fwrite(&w, sizeof w, 1, file_of(xdrs)) == 1;
}

// The length test comes first because fread returns 0 for a zero size, which would otherwise count
// as a failure.
bool_t getbytes(XDR *xdrs, char *addr, unsigned len) {
  return len == 0 || std::fread(addr, len, 1, file_of(xdrs)) == 1;
}

bool_t putbytes(XDR *xdrs, const char *addr, unsigned len) {
  return len == 0 || std::fwrite(addr, len, 1, file_of(xdrs)) == 1;
}

unsigned getpos(XDR *xdrs) { return static_cast<unsigned>(std::ftell(file_of(xdrs))); }

bool_t setpos(XDR *xdrs, unsigned pos) {
  return std::fseek(file_of(xdrs), static_cast<long>(pos), SEEK_SET) == 0;
}

int32_t *inline_none(XDR *, unsigned) { return nullptr; }

void destroy(XDR *xdrs) { std::fflush(file_of(xdrs)); }

// A file may still be growing (a pipe, a file being written), so its end is not taken as the end of the data.
long long remaining(XDR *) { return -1; }

const xdr_ops kStdioOps = {getlong, putlong,     getbytes, putbytes, getpos,
                           setpos,  inline_none, destroy,  remaining};

}  // namespace

void xdrstdio_create(XDR *xdrs, FILE *file, xdr_op op) {
  xdrs->x_op = op;
  xdrs->x_ops = &kStdioOps;
  xdrs->x_public = nullptr;
  xdrs->x_private = file;
  xdrs->x_base = nullptr;
  xdrs->x_handy = 0;
}
