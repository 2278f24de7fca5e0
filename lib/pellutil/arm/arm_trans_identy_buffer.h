// Kesh::ArmTransIdentyBuffer: the identity of an ARM transaction type: the application identity's properties
// and context names plus the URI of the transaction.
#ifndef KESH_ARM_TRANS_IDENTY_BUFFER_H
#define KESH_ARM_TRANS_IDENTY_BUFFER_H

#include "lib/pellutil/arm/arm_app_identy_buffer.h"

namespace Kesh {

class ArmTransIdentyBuffer : public ArmAppIdentyBuffer {
 public:
  ArmTransIdentyBuffer();
  ~ArmTransIdentyBuffer();

  void set_uri(const UString& uri) { uri_ = uri; }
  const UString& uri() const { return uri_; }

 private:
  UString uri_;
};

}  // namespace Kesh

#endif  // KESH_ARM_TRANS_IDENTY_BUFFER_H
