// Test-side helpers for the wire messages: run one direction of a message over a memory stream, and compare
// bytes with a readable difference.
#ifndef ZRRPC_MESSAGE_TEST_SUPPORT_H
#define ZRRPC_MESSAGE_TEST_SUPPORT_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace zrrpc_test {

// Encodes through `write` into a buffer of `capacity` bytes; `ok` receives the truth value.
inline std::string encode_with(const std::function<bool_t(XDR*)>& write, bool* ok = nullptr,
                               unsigned capacity = 65536) {
  std::vector<char> buffer(capacity);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), capacity, XDR_ENCODE);
  bool_t result = write(&xdrs);
  if (ok != nullptr) {
    *ok = result != 0;
  }
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

inline std::string encode_object(ZrRpc::XdrObject& object, bool* ok = nullptr, unsigned capacity = 65536) {
  return encode_with([&](XDR* xdrs) { return object.xdr(xdrs); }, ok, capacity);
}

// Decodes `bytes` through `read`; answers the truth value and, in `used`, how many bytes were consumed.
inline bool decode_with(const std::string& bytes, const std::function<bool_t(XDR*)>& read,
                        unsigned* used = nullptr) {
  std::string copy = bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, copy.empty() ? nullptr : &copy[0], static_cast<unsigned>(copy.size()), XDR_DECODE);
  bool_t result = read(&xdrs);
  if (used != nullptr) {
    *used = XDR_GETPOS(&xdrs);
  }
  return result != 0;
}

inline std::string hex(const std::string& bytes) {
  std::string text;
  char unit[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(unit, sizeof unit, "%02x", static_cast<unsigned char>(bytes[i]));
    text += unit;
    if (i % 4 == 3) {
      text += ' ';
    }
  }
  return text;
}

}  // namespace zrrpc_test

#endif
