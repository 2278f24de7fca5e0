// Texts of a request whose length is bounded: the length is checked before a byte of the text is read or
// anything is allocated for it.
//
// A length that passes the end of the call record makes the arguments undecodable, as any record too short
// for its arguments does; a whole text longer than the bound is refused by the caller with a reply that names
// it.
#ifndef WQRPC_BOUNDED_TEXT_H
#define WQRPC_BOUNDED_TEXT_H

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace WqRpc {

enum class BoundedText { kRead, kUndecodable, kTooLong };

// Decodes one text of at most `bound` UTF-8 bytes into `text`.
BoundedText xdr_bounded_ustring(XDR* xdrs, Kesh::UString* text, unsigned bound);

}  // namespace WqRpc

#endif
