/*
 * Runs each wire form through one routine for both directions: the value goes into locals or
 * members of the type the XDR primitive wants, and comes back from them when decoding.
 */
#include "server/tav/tavrpc/xdr_object.h"

#include "server/tav/common/state_table.h"
#include "server/tav/common/text_xdr.h"

namespace TavRpc {

// A failure part way leaves the members already read changed.
bool_t InterruptibleArgs::xdr_interruptible(XDR* xdrs) {
  if (!xdr_int(xdrs, &max_items_) || !TavCommon::xdr_byte_bool(xdrs, &resuming_)) {
    return 0;
  }
  return !resuming_ || TavCommon::xdr_state_handle(xdrs, &state_);
}

bool_t xdr_ustring(XDR* xdrs, Kesh::UString* text) { return TavCommon::xdr_ustring(xdrs, text); }

bool_t xdr_bool_flag(XDR* xdrs, unsigned char* flag) {
  bool value = *flag != 0;
  if (!TavCommon::xdr_byte_bool(xdrs, &value)) {
    return 0;
  }
  // Encoding leaves the caller's byte alone: a 7 is sent as TRUE and stays 7.
  if (xdrs->x_op == XDR_DECODE) {
    *flag = value ? 1 : 0;
  }
  return 1;
}

bool_t xdr_hyper(XDR* xdrs, int64_t* value) {
  uint64_t bits = static_cast<uint64_t>(*value);
  int high = static_cast<int>(static_cast<uint32_t>(bits >> 32));
  int low = static_cast<int>(static_cast<uint32_t>(bits));
  if (!xdr_int(xdrs, &high) || !xdr_int(xdrs, &low)) {
    return 0;
  }
  if (xdrs->x_op == XDR_DECODE) {
    *value = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                  static_cast<uint32_t>(low));
  }
  return 1;
}

bool_t xdr_oid(XDR* xdrs, Kesh::Oid* oid) {
  Kesh::Oid::bits_t& bits = oid->bits();
  // Words are stored one by one, so a failed decode can leave an identifier half replaced.
  for (uint32_t& word : bits.word) {
    int value = static_cast<int>(word);
    if (!xdr_int(xdrs, &value)) {
      return 0;
    }
    word = static_cast<uint32_t>(value);
  }
  return 1;
}

}  // namespace TavRpc
