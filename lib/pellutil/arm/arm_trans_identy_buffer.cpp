/*
 * Keeps construction and destruction of the transaction identity out of line.
 */
#include "lib/pellutil/arm/arm_trans_identy_buffer.h"

namespace Kesh {

ArmTransIdentyBuffer::ArmTransIdentyBuffer() = default;

ArmTransIdentyBuffer::~ArmTransIdentyBuffer() = default;

}  // namespace Kesh
