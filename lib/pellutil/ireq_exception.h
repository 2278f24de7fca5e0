// Kesh::IreqException: an interaction request, reason code 38, with no resource and no cause.
#ifndef KESH_IREQ_EXCEPTION_H
#define KESH_IREQ_EXCEPTION_H

#include "lib/pellutil/tav_exception.h"

namespace Kesh {

class IreqException : public TAVException {
 public:
  explicit IreqException(const UMessage& message);
  ~IreqException() override;

  IreqException* clone() const override;

  // Throws a new IreqException built from the message; it does not log.
  [[noreturn]] static void raise(const UMessage& message);

 protected:
  IreqException(const IreqException& other);
  IreqException& operator=(const IreqException& other);
};

}  // namespace Kesh

#endif  // KESH_IREQ_EXCEPTION_H
