/*
 * Decodes a request's optional correlator into the calling thread's base correlator and adds the
 * request's URI to the transaction's buffer. correlator_ is set only when that base was used, and
 * it decides whether the destructor releases the base, so the object must be destroyed on the
 * thread that decoded it.
 */
#include "server/tav/common/arm_correlator_arg.h"

#include <cstring>

#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/arm/arm_trans_context_buffer.h"

namespace TavCommon {

ArmCorrelatorArg::ArmCorrelatorArg() : correlator_(nullptr) {}

ArmCorrelatorArg::~ArmCorrelatorArg() {
  if (correlator_ != nullptr) {
    Kesh::ArmPerThreadOperationStack::release_base_correlator();
  }
}

void ArmCorrelatorArg::add_arm_context(Kesh::ArmBuffer& buffer) {
  Kesh::UString uri = arm_uri();
  if (!uri.empty()) {
    Kesh::ArmTransContextBuffer context;
    context.set_uri(uri);
    buffer.add_buffer(context);
  }
}

Kesh::UString ArmCorrelatorArg::arm_user() { return Kesh::UString(); }

Kesh::UString ArmCorrelatorArg::arm_uri() { return Kesh::UString(); }

bool ArmCorrelatorArg::omits_correlator() const { return false; }

bool_t ArmCorrelatorArg::xdr_correlator(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 1;
  }
  unsigned length = 0;
  if (!xdr_u_int(xdrs, &length)) {
    return 0;
  }
  if (length == 0) {
    return 1;
  }
  if (length > ARM_CORRELATOR_MAX) {
    return 0;
  }
  arm_correlator_t* base = Kesh::ArmPerThreadOperationStack::get_base_correlator();
  if (base == nullptr) {
    char scratch[ARM_CORRELATOR_MAX];
    // The bytes are still consumed so that the next field is read from the right place: a length
    // of 5 takes 8 bytes with padding.
    return xdr_opaque(xdrs, scratch, length);
  }
  // The base correlator outlives the call: clear what an earlier call of this thread left in it.
  std::memset(base->opaque, 0, sizeof base->opaque);
  // Set before the read, so the destructor releases the base even when the read fails.
  correlator_ = base;
  return xdr_opaque(xdrs, reinterpret_cast<char*>(base->opaque), length);
}

}  // namespace TavCommon
