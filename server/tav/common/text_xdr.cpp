#include "server/tav/common/text_xdr.h"

#include <memory>
#include <new>

#include "lib/pellutil/utf8_string.h"

namespace TavCommon {

namespace {

// Strings up to this many bytes are decoded without touching the heap: names and locales are short.
constexpr unsigned kStackStringBytes = 1024;

}  // namespace

bool_t xdr_ustring(XDR* xdrs, Kesh::UString* text) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      Kesh::Utf8String bytes = text->utf8_str();
      unsigned count = bytes.size();
      if (!xdr_u_int(xdrs, &count)) {
        return 0;
      }
      return xdr_opaque(xdrs, const_cast<char*>(bytes.data()), count);
    }
    case XDR_DECODE: {
      unsigned count = 0;
      return xdr_u_int(xdrs, &count) && xdr_ustring_bytes(xdrs, count, text);
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_ustring_bytes(XDR* xdrs, unsigned count, Kesh::UString* text) {
  // A count the record cannot hold is refused before anything is allocated for it.
  long long remaining = XDR_REMAINING(xdrs);
  long long padded = (static_cast<long long>(count) + 3) & ~3LL;
  if (remaining >= 0 && padded > remaining) {
    return 0;
  }
  if (count <= kStackStringBytes) {
    // Bytes already in the stream's buffer are decoded where they lie (the padding is skipped with them).
    const int32_t* in_place = XDR_INLINE(xdrs, ks_xdr_rndup(count));
    if (in_place != nullptr) {
      text->utf8_assign(reinterpret_cast<const char*>(in_place), count);
      return 1;
    }
    char buffer[kStackStringBytes];
    if (!xdr_opaque(xdrs, buffer, count)) {
      return 0;
    }
    text->utf8_assign(buffer, count);
    return 1;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[count]);
  if (!buffer || !xdr_opaque(xdrs, buffer.get(), count)) {
    return 0;
  }
  text->utf8_assign(buffer.get(), count);
  return 1;
}

bool_t xdr_byte_bool(XDR* xdrs, bool* value) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      bool_t wire = *value ? 1 : 0;
      return xdr_bool(xdrs, &wire);
    }
    case XDR_DECODE: {
      bool_t wire = 0;
      if (!xdr_bool(xdrs, &wire)) {
        return 0;
      }
      *value = wire == 1;
      return 1;
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace TavCommon
