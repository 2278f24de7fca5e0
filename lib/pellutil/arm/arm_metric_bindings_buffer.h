// Kesh::ArmMetricBindingsBuffer: collects the bindings of metric slots to registered metric ids, to be moved
// into a Kesh::ArmBuffer as a metric-bindings sub-buffer.
#ifndef KESH_ARM_METRIC_BINDINGS_BUFFER_H
#define KESH_ARM_METRIC_BINDINGS_BUFFER_H

#include <vector>

#include "platform/arm4/arm4.h"

namespace Kesh {

class ArmMetricBindingsBuffer {
 public:
  typedef std::vector<arm_metric_binding_t> bindings_t;

  ArmMetricBindingsBuffer();
  ~ArmMetricBindingsBuffer();

  void add_binding(arm_metric_slot_t slot, const arm_id_t& metric_id);
  const bindings_t& bindings() const { return bindings_; }

 private:
  friend class ArmBuffer;
  void release_contents() { bindings_.clear(); }

  bindings_t bindings_;
};

}  // namespace Kesh

#endif  // KESH_ARM_METRIC_BINDINGS_BUFFER_H
