// Kesh::Exception: a small text-only exception of the library, unrelated to the TAVException family.
#ifndef KESH_EXCEPTION_H
#define KESH_EXCEPTION_H

#include "lib/pellutil/ustring.h"

namespace Kesh {

class Exception {
 public:
  typedef int kind_t;

  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  virtual ~Exception();

  virtual UString msg() const;
  // Appends text to the exception's text.
  virtual Exception& add(const UString& text);
  // 0 for this class.
  virtual kind_t kind() const;

  void log_throw();

  // Throws an Exception holding the text.
  [[noreturn]] static void raise(const UString& text);

 protected:
  explicit Exception(const UString& text);

 private:
  UString text_;
};

}  // namespace Kesh

#endif  // KESH_EXCEPTION_H
