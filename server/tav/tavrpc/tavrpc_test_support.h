// Test-side helpers of the framework's tests: encoding through the server's own XDR routines into memory,
// and reading the bytes back with the wire kit's reader (never with the server's decoder).
#ifndef TAVRPC_TAVRPC_TEST_SUPPORT_H
#define TAVRPC_TAVRPC_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/wire_xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace tavrpc_test {

using wire::XdrReader;
using wire::XdrWriter;

// Runs `encode` on an encoding memory stream; the bytes written, or "<failed>" when it answered false.
template <class Encode>
std::string encoded(Encode encode, size_t capacity = 8192) {
  std::vector<char> buffer(capacity);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  if (!encode(&xdrs)) {
    return "<failed>";
  }
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// Runs `decode` on a decoding memory stream over the bytes; true when it answered true.
template <class Decode>
bool decoded(const std::string& bytes, Decode decode) {
  std::string copy = bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, copy.empty() ? nullptr : &copy[0], static_cast<unsigned>(copy.size()), XDR_DECODE);
  return decode(&xdrs);
}

}  // namespace tavrpc_test

#endif
