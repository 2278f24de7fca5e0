// Kesh::ArmTransContextBuffer: the context of one ARM transaction instance: context values plus the URI the
// transaction works on.
#ifndef KESH_ARM_TRANS_CONTEXT_BUFFER_H
#define KESH_ARM_TRANS_CONTEXT_BUFFER_H

#include "lib/pellutil/arm/arm_app_context_buffer.h"

namespace Kesh {

class ArmTransContextBuffer : public ArmAppContextBuffer {
 public:
  ArmTransContextBuffer();
  explicit ArmTransContextBuffer(const ctx_indicies_t& ctx_indicies);
  ~ArmTransContextBuffer();

  // The URI is not emptied when the values move into a buffer.
  void set_uri(const UString& uri) { uri_ = uri; }
  const UString& uri() const { return uri_; }

 private:
  UString uri_;
};

}  // namespace Kesh

#endif  // KESH_ARM_TRANS_CONTEXT_BUFFER_H
