/*
 * Builds exceptions with REASON_RUNTIME as the default reason, null for both pointer arguments of
 * the base, and TAV_LOG_INFO as the level.
 */
#include "lib/pellutil/runtime_exception.h"

namespace Kesh {

RuntimeException::RuntimeException(const UMessage& message)
    : TAVException(REASON_RUNTIME, message, nullptr, nullptr, TAV_LOG_INFO) {}

RuntimeException::RuntimeException(tav_reason_code_t reason, const UMessage& message)
    : TAVException(reason, message, nullptr, nullptr, TAV_LOG_INFO) {}

RuntimeException::RuntimeException(const RuntimeException& other) = default;

RuntimeException& RuntimeException::operator=(const RuntimeException& other) = default;

RuntimeException::~RuntimeException() = default;

// The caller owns the copy. A subclass must override this, or its clone would be a plain
// RuntimeException.
RuntimeException* RuntimeException::clone() const { return new RuntimeException(*this); }

void RuntimeException::raise(const UMessage& message) { throw RuntimeException(message); }

}  // namespace Kesh
