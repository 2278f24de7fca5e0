/*
 * Appends one slot-to-metric binding per call, duplicates included, in call order.
 */
#include "lib/pellutil/arm/arm_metric_bindings_buffer.h"

#include <cstring>

namespace Kesh {

ArmMetricBindingsBuffer::ArmMetricBindingsBuffer() = default;

ArmMetricBindingsBuffer::~ArmMetricBindingsBuffer() = default;

void ArmMetricBindingsBuffer::add_binding(arm_metric_slot_t slot, const arm_id_t& metric_id) {
  arm_metric_binding_t b;
  // Also clears the padding, which the assignments below need not set.
  std::memset(&b, 0, sizeof b);
  b.slot = slot;
  b.id = metric_id;
  bindings_.push_back(b);
}

}  // namespace Kesh
