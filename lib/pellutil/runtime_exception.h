// Kesh::RuntimeException: a run-time failure, reason code 39 unless a subclass gives another. Its
// constructors are protected: it is thrown through raise, with no resource and no cause.
#ifndef KESH_RUNTIME_EXCEPTION_H
#define KESH_RUNTIME_EXCEPTION_H

#include "lib/pellutil/tav_exception.h"

namespace Kesh {

class RuntimeException : public TAVException {
 public:
  ~RuntimeException() override;

  RuntimeException* clone() const override;

  // Throws a new RuntimeException built from the message; it does not log.
  [[noreturn]] static void raise(const UMessage& message);

 protected:
  explicit RuntimeException(const UMessage& message);
  RuntimeException(tav_reason_code_t reason, const UMessage& message);
  RuntimeException(const RuntimeException& other);
  RuntimeException& operator=(const RuntimeException& other);
};

}  // namespace Kesh

#endif  // KESH_RUNTIME_EXCEPTION_H
