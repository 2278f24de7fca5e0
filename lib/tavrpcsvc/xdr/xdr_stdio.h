// XDR stream over a C standard-I/O file.
#ifndef TAVRPCSVC_XDR_STDIO_H
#define TAVRPCSVC_XDR_STDIO_H

#include <cstdio>

#include "lib/tavrpcsvc/xdr/xdr.h"

// The position is the file offset; destroying the stream flushes the file (it stays open).
void xdrstdio_create(XDR *xdrs, FILE *file, xdr_op op);

#endif  // TAVRPCSVC_XDR_STDIO_H
