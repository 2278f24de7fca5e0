/*
 * Reads the length of a text first and weighs it against the bound and the rest of the record
 * before the bytes themselves are read.
 */
#include "server/tav/wqrpc/bounded_text.h"

#include "server/tav/common/text_xdr.h"

namespace WqRpc {

BoundedText xdr_bounded_ustring(XDR* xdrs, Kesh::UString* text, unsigned bound) {
  unsigned count = 0;
  if (!xdr_u_int(xdrs, &count)) return BoundedText::kUndecodable;
  if (count > bound) {
    const long long remaining = XDR_REMAINING(xdrs);
    // XDR pads to four bytes: a count of 5 takes 8, so with 4 bytes left the record is too short.
    // The sum is 64-bit because a count near 4294967295 would wrap in 32 bits.
    const long long padded = (static_cast<long long>(count) + 3) & ~3LL;
    return remaining >= 0 && padded > remaining ? BoundedText::kUndecodable : BoundedText::kTooLong;
  }
  return TavCommon::xdr_ustring_bytes(xdrs, count, text) ? BoundedText::kRead : BoundedText::kUndecodable;
}

}  // namespace WqRpc
