// Paths between the wire form and the form the version-control libraries take.
//
// On the wire a path is canonical: segments joined by "/". The libraries take the native form, whose
// separator is the local one ("/" here). Clients may send either "/" or "\" between segments, so both read
// as separators in both directions; a path sent back to a client is always made canonical.
#ifndef WQRPC_NATIVE_PATH_H
#define WQRPC_NATIVE_PATH_H

#include "lib/pellutil/ustring.h"

namespace WqRpc {

// The separator of native paths.
UChar native_separator();

// A copy of `path` with every "/" and "\" replaced by the native separator.
Kesh::UString native_path(const Kesh::UString& path);
// A library text in the server code page, as a native path.
Kesh::UString native_path_from_cstr(const char* text);
// A copy of `path` with every "\" replaced by "/".
Kesh::UString canonical_path(const Kesh::UString& path);

// `text` in the server code page (converted as NativeString converts) in a fixed buffer of 1024 bytes that
// the next call reuses; null when the converted text is longer than 1023 bytes. The empty text gives "".
// Relies on one request at a time.
const char* native_cstr(const Kesh::UString& text);

}  // namespace WqRpc

#endif
