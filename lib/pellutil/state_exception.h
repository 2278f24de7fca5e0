// Kesh::StateException: an operation called in an illegal state, reason code 39 unless a subclass gives
// another. Its constructors are protected: it is thrown through raise, with no resource and no cause.
#ifndef KESH_STATE_EXCEPTION_H
#define KESH_STATE_EXCEPTION_H

#include "lib/pellutil/tav_exception.h"

namespace Kesh {

class StateException : public TAVException {
 public:
  ~StateException() override;

  StateException* clone() const override;

  // Throws a new StateException built from the message; it does not log.
  [[noreturn]] static void raise(const UMessage& message);

 protected:
  explicit StateException(const UMessage& message);
  StateException(tav_reason_code_t reason, const UMessage& message);
  StateException(const StateException& other);
  StateException& operator=(const StateException& other);
};

}  // namespace Kesh

#endif  // KESH_STATE_EXCEPTION_H
