// Kesh::ArmAppContextBuffer: collects the values of context properties by name; each value is placed at the
// position its name has among the context names of the identity buffer the name-to-position map came from.
#ifndef KESH_ARM_APP_CONTEXT_BUFFER_H
#define KESH_ARM_APP_CONTEXT_BUFFER_H

#include "lib/pellutil/arm/arm_app_identy_buffer.h"
#include "lib/pellutil/arm/arm_buffer_base.h"

namespace Kesh {

class ArmAppContextBuffer : public ArmBufferBase {
 public:
  typedef ArmAppIdentyBuffer::ctx_indicies_t ctx_indicies_t;

  ArmAppContextBuffer();
  explicit ArmAppContextBuffer(const ctx_indicies_t& ctx_indicies);
  ~ArmAppContextBuffer();

  void set_ctx_indicies(const ctx_indicies_t& ctx_indicies) { ctx_indicies_ = ctx_indicies; }

  // Raises Kesh::TAVException (reason 40, TXLSV0670E) for a name the map does not hold.
  void add_ctx_prop(const UString& name, const UString& value);

  int num_context_values() const { return static_cast<int>(indices_.size()); }
  // The position of each value of strings among the context names.
  const indices_t& indices() const { return indices_; }

 protected:
  friend class ArmBuffer;
  // Removes the values once they are moved into a buffer; the map stays.
  void release_contents();

 private:
  indices_t indices_;
  ctx_indicies_t ctx_indicies_;
};

}  // namespace Kesh

#endif  // KESH_ARM_APP_CONTEXT_BUFFER_H
