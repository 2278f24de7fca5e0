/*
 * Builds and throws the interaction request exception, fixing its reason code and info log level
 * so that callers supply only the message.
 */
#include "lib/pellutil/ireq_exception.h"

namespace Kesh {

IreqException::IreqException(const UMessage& message)
    : TAVException(REASON_INTERACTION_REQUEST, message, nullptr, nullptr, TAV_LOG_INFO) {}

IreqException::IreqException(const IreqException& other) = default;

IreqException& IreqException::operator=(const IreqException& other) = default;

IreqException::~IreqException() = default;

// The caller owns the copy, which is made with new.
IreqException* IreqException::clone() const { return new IreqException(*this); }

void IreqException::raise(const UMessage& message) { throw IreqException(message); }

}  // namespace Kesh
