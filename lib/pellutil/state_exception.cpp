#include "lib/pellutil/state_exception.h"

namespace Kesh {

StateException::StateException(const UMessage& message)
    : TAVException(REASON_RUNTIME, message, nullptr, nullptr, TAV_LOG_INFO) {}

StateException::StateException(tav_reason_code_t reason, const UMessage& message)
    : TAVException(reason, message, nullptr, nullptr, TAV_LOG_INFO) {}

StateException::StateException(const StateException& other) = default;

StateException& StateException::operator=(const StateException& other) = default;

StateException::~StateException() = default;

StateException* StateException::clone() const { return new StateException(*this); }

void StateException::raise(const UMessage& message) { throw StateException(message); }

}  // namespace Kesh
