#include "server/tav/common/text_xdr.h"

#include "server/tav/common/xdr_block_reader.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "lib/pellutil/utf16_to_utf8.h"
#include "lib/pellutil/utf8_string.h"

namespace TavCommon {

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

bool_t xdr_utf8_text(XDR* xdrs, std::string* bytes) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: return xdr_put_utf8_before_zero(xdrs, bytes->data(), bytes->size());
    case XDR_DECODE: {
      unsigned count = 0;
      return xdr_u_int(xdrs, &count) && xdr_utf8_text_bytes(xdrs, count, bytes);
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

// Strings of up to this many units are encoded without touching the heap: most values are short.
constexpr std::size_t kStackEncodeUnits = 512;
// An encoded string's bytes beside its text: the byte count and at most three bytes of padding.
constexpr std::size_t kItemOverhead = 2 * BYTES_PER_XDR_UNIT;

bool_t xdr_put_ustring(XDR* xdrs, const Kesh::UString& text) {
  return xdr_put_utf16(xdrs, text.data(), text.length());
}

namespace {

// The byte count, the bytes and their padding are made in one buffer and go to the stream in one write:
// the same bytes as xdr_u_int and xdr_opaque would put.
template <std::size_t (*Convert)(const char16_t*, std::size_t, char*)>
bool_t put_converted(XDR* xdrs, const char16_t* units, std::size_t count) {
  char stack_item[kItemOverhead + Kesh::utf8_capacity_for(kStackEncodeUnits)];
  std::unique_ptr<char[]> heap_item;
  char* item = stack_item;
  if (count > kStackEncodeUnits) {
    heap_item.reset(new char[kItemOverhead + Kesh::utf8_capacity_for(count)]);
    item = heap_item.get();
  }
  const std::size_t size = Convert(units, count, item + BYTES_PER_XDR_UNIT);
  const std::uint32_t wire_size = htonl(static_cast<std::uint32_t>(size));
  std::memcpy(item, &wire_size, BYTES_PER_XDR_UNIT);
  // A whole zero word after the bytes covers any padding; the item holds it, and only the padding is sent.
  const std::uint32_t zero = 0;
  std::memcpy(item + BYTES_PER_XDR_UNIT + size, &zero, BYTES_PER_XDR_UNIT);
  const std::size_t padded = ks_xdr_rndup(static_cast<unsigned>(size));
  return XDR_PUTBYTES(xdrs, item, static_cast<unsigned>(BYTES_PER_XDR_UNIT + padded));
}

}  // namespace

bool_t xdr_put_utf16(XDR* xdrs, const char16_t* units, std::size_t count) {
  return put_converted<Kesh::utf16_to_utf8>(xdrs, units, count);
}

bool_t xdr_put_utf16_before_zero(XDR* xdrs, const char16_t* units, std::size_t count) {
  return put_converted<Kesh::utf16_to_utf8_before_zero>(xdrs, units, count);
}

bool_t xdr_put_utf8_before_zero(XDR* xdrs, const char* bytes, std::size_t count) {
  if (count == 0) {
    bytes = "";
  } else if (const void* zero = std::memchr(bytes, 0, count)) {
    count = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
  }
  // Far above any text a row holds; it keeps the sums below within an unsigned.
  if (count > 0x7FFFFFF0u) {
    return 0;
  }
  const unsigned size = static_cast<unsigned>(count);
  const unsigned padded = ks_xdr_rndup(size);
  const std::uint32_t wire_size = htonl(size);
  const std::uint32_t zero = 0;
  // Where the stream's buffer has room, the count, bytes and padding go there in one step.
  if (int32_t* in_place = XDR_INLINE(xdrs, BYTES_PER_XDR_UNIT + padded)) {
    char* item = reinterpret_cast<char*>(in_place);
    std::memcpy(item, &wire_size, BYTES_PER_XDR_UNIT);
    std::memcpy(item + BYTES_PER_XDR_UNIT, bytes, size);
    std::memcpy(item + BYTES_PER_XDR_UNIT + size, &zero, padded - size);
    return 1;
  }
  return XDR_PUTBYTES(xdrs, reinterpret_cast<const char*>(&wire_size), BYTES_PER_XDR_UNIT) &&
         XDR_PUTBYTES(xdrs, bytes, size) &&
         (padded == size || XDR_PUTBYTES(xdrs, reinterpret_cast<const char*>(&zero), padded - size));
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
