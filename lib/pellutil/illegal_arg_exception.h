// Kesh::IllegalArgException: an illegal argument value, reason code 39. It is made only through raise, with
// no resource and no cause; handlers may copy it.
#ifndef KESH_ILLEGAL_ARG_EXCEPTION_H
#define KESH_ILLEGAL_ARG_EXCEPTION_H

#include "lib/pellutil/tav_exception.h"

namespace Kesh {

class IllegalArgException : public TAVException {
 public:
  IllegalArgException(const IllegalArgException& other);
  IllegalArgException& operator=(const IllegalArgException& other);
  ~IllegalArgException() override;

  IllegalArgException* clone() const override;

  // Throws a new IllegalArgException built from the message; it does not log.
  [[noreturn]] static void raise(const UMessage& message);

 protected:
  explicit IllegalArgException(const UMessage& message);
};

}  // namespace Kesh

#endif  // KESH_ILLEGAL_ARG_EXCEPTION_H
