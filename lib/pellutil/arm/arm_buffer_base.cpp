/*
 * Keeps texts in the order added and answers each one's position for later lookup.
 */
#include "lib/pellutil/arm/arm_buffer_base.h"

namespace Kesh {

ArmBufferBase::ArmBufferBase() = default;

ArmBufferBase::~ArmBufferBase() = default;

int ArmBufferBase::add_string(const UString& text) {
  strings_.push_back(text);
  return static_cast<int>(strings_.size()) - 1;
}

}  // namespace Kesh
