/*
 * Builds and throws the exception for illegal arguments, fixing its reason code and info log level
 * so that callers supply only the message.
 */
#include "lib/pellutil/illegal_arg_exception.h"

namespace Kesh {

IllegalArgException::IllegalArgException(const UMessage& message)
    : TAVException(REASON_RUNTIME, message, nullptr, nullptr, TAV_LOG_INFO) {}

IllegalArgException::IllegalArgException(const IllegalArgException& other) = default;

IllegalArgException& IllegalArgException::operator=(const IllegalArgException& other) = default;

IllegalArgException::~IllegalArgException() = default;

// The copy is made with new and belongs to the caller.
IllegalArgException* IllegalArgException::clone() const { return new IllegalArgException(*this); }

void IllegalArgException::raise(const UMessage& message) { throw IllegalArgException(message); }

}  // namespace Kesh
