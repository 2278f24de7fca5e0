/*
 * Carries a text through a throw: the constructor from text is protected, so outside code starts
 * at raise, and add returns the same object so that calls can be chained.
 */
#include "lib/pellutil/exception.h"

namespace Kesh {

Exception::Exception(const UString& text) : text_(text) {}

Exception::Exception(const Exception& other) = default;

Exception& Exception::operator=(const Exception& other) = default;

Exception::~Exception() = default;

UString Exception::msg() const { return text_; }

Exception& Exception::add(const UString& text) {
  text_ += text;
  return *this;
}

Exception::kind_t Exception::kind() const { return 0; }

void Exception::log_throw() {}

void Exception::raise(const UString& text) { throw Exception(text); }

}  // namespace Kesh
