#include "server/tav/common/text_xdr.h"

#include <memory>
#include <new>

#include "lib/pellutil/utf16_to_utf8.h"
#include "lib/pellutil/utf8_string.h"

namespace TavCommon {

namespace {

// Strings up to this many bytes are decoded without touching the heap: names and locales are short.
constexpr unsigned kStackStringBytes = 1024;

}  // namespace

bool_t xdr_ustring(XDR* xdrs, Kesh::UString* text) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: return xdr_put_ustring(xdrs, *text);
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
    char buffer[kStackStringBytes];
    if (!xdr_opaque(xdrs, buffer, count)) {
      return 0;
    }
    *text = Kesh::UString(Kesh::Utf8String(std::string(buffer, count)));
    return 1;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[count]);
  if (!buffer || !xdr_opaque(xdrs, buffer.get(), count)) {
    return 0;
  }
  *text = Kesh::UString(Kesh::Utf8String(std::string(buffer.get(), count)));
  return 1;
}

// Strings of up to this many units are encoded without touching the heap: most values are short.
constexpr std::size_t kStackEncodeUnits = 512;

bool_t xdr_put_ustring(XDR* xdrs, const Kesh::UString& text) {
  return xdr_put_utf16(xdrs, text.data(), text.length());
}

bool_t xdr_put_utf16(XDR* xdrs, const char16_t* units, std::size_t count) {
  char stack_bytes[Kesh::utf8_capacity_for(kStackEncodeUnits)];
  std::unique_ptr<char[]> heap_bytes;
  char* bytes = stack_bytes;
  if (count > kStackEncodeUnits) {
    heap_bytes.reset(new char[Kesh::utf8_capacity_for(count)]);
    bytes = heap_bytes.get();
  }
  unsigned size = static_cast<unsigned>(Kesh::utf16_to_utf8(units, count, bytes));
  return xdr_u_int(xdrs, &size) && xdr_opaque(xdrs, bytes, size);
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
