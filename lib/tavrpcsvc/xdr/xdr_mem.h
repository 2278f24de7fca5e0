// XDR stream over a memory buffer.
#ifndef TAVRPCSVC_XDR_MEM_H
#define TAVRPCSVC_XDR_MEM_H

#include "lib/tavrpcsvc/xdr/xdr.h"

// Position 0 is the buffer's start; an operation that needs more bytes than are left fails.
void xdrmem_create(XDR *xdrs, char *buffer, unsigned size, xdr_op op);

#endif  // TAVRPCSVC_XDR_MEM_H
