/*
 * Converts one identifier to or from its length-prefixed handle form, switching on the stream's
 * operation. The length is checked against the 16-byte buffer before any opaque byte is read, and
 * the caller's identifier is assigned only after the read succeeds.
 */
#include "server/tav/common/handle_table.h"

#include "server/tav/common/xdr_block_reader.h"

#include <cstring>

namespace TavCommon {

namespace {

constexpr unsigned kHandleSize = 16;
constexpr unsigned kNoHandleSize = 4;

}  // namespace

bool_t xdr_handle_oid(XDR* xdrs, Kesh::Oid* oid) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (oid->is_nil()) {
        unsigned length = kNoHandleSize;
        char zeros[kNoHandleSize] = {0, 0, 0, 0};
        return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, zeros, kNoHandleSize);
      }
      unsigned length = kHandleSize;
      char bytes[kHandleSize];
      memcpy(bytes, &oid->bits(), kHandleSize);
      return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, bytes, kHandleSize);
    }
    case XDR_DECODE: {
      unsigned length = 0;
      if (!xdr_u_int(xdrs, &length) || length > kHandleSize) {
        return 0;
      }
      char bytes[kHandleSize] = {0};
      if (length != 0 && !xdr_read_opaque(xdrs, bytes, length)) {
        return 0;
      }
      *oid = Kesh::Oid();
      // A shorter handle is read and discarded: a length of 8 reads its 8 bytes and still leaves
      // the nil identifier set above.
      if (length == kHandleSize) {
        Kesh::Oid::bits_t image;
        memcpy(&image, bytes, kHandleSize);
        *oid = Kesh::Oid(image);
      }
      return 1;
    }
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace TavCommon
