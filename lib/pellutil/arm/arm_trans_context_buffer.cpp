/*
 * Constructs and destroys the buffer; both constructors leave the URI empty, only context indices
 * being passed on.
 */
#include "lib/pellutil/arm/arm_trans_context_buffer.h"

namespace Kesh {

ArmTransContextBuffer::ArmTransContextBuffer() = default;

ArmTransContextBuffer::ArmTransContextBuffer(const ctx_indicies_t& ctx_indicies)
    : ArmAppContextBuffer(ctx_indicies) {}

ArmTransContextBuffer::~ArmTransContextBuffer() = default;

}  // namespace Kesh
