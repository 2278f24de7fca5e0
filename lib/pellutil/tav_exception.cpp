#include "lib/pellutil/tav_exception.h"

#include <utility>

#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/resource.h"

namespace Kesh {

bool TAVException::g_logging_enabled = false;

void TAVException::set_logging_enabled(bool enabled) { g_logging_enabled = enabled; }

TAVException::TAVException(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
                           const TAVException* cause, tav_log_level_t)
    : reason_(reason), resource_(resource != nullptr ? resource->clone() : nullptr), message_(message) {
  if (cause != nullptr) {
    causes_.push_back(cause->clone());
  }
}

TAVException::TAVException(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
                           const causes_t& causes, tav_log_level_t)
    : reason_(reason), resource_(resource != nullptr ? resource->clone() : nullptr), message_(message) {
  causes_.reserve(causes.size());
  for (const TAVException* cause : causes) {
    causes_.push_back(cause->clone());
  }
}

TAVException::TAVException(const TAVException& other)
    : reason_(other.reason_), resource_(nullptr), message_(other.message_) {
  take_clones(other);
}

TAVException& TAVException::operator=(const TAVException& other) {
  if (this != &other) {
    // `other` may be one of this exception's own causes, or lie inside one: it is copied whole before
    // anything of this exception is released.
    TAVException copy(other);
    reason_ = copy.reason_;
    message_ = copy.message_;
    std::swap(resource_, copy.resource_);
    causes_.swap(copy.causes_);
  }
  return *this;
}

TAVException::~TAVException() { release(); }

void TAVException::take_clones(const TAVException& other) {
  resource_ = other.resource_ != nullptr ? other.resource_->clone() : nullptr;
  causes_.reserve(other.causes_.size());
  for (const TAVException* cause : other.causes_) {
    causes_.push_back(cause->clone());
  }
}

void TAVException::release() {
  for (TAVException* cause : causes_) {
    delete cause;
  }
  causes_.clear();
  delete resource_;
  resource_ = nullptr;
}

TAVException* TAVException::clone() const { return new TAVException(*this); }

UString TAVException::msg() const { return message_.message_string(nullptr); }

void TAVException::raise(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
                         const TAVException* cause, tav_log_level_t level) {
  log(message, level);
  throw TAVException(reason, message, resource, cause, TAV_LOG_INFO);
}

void TAVException::raise(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
                         const causes_t& causes, tav_log_level_t level) {
  log(message, level);
  throw TAVException(reason, message, resource, causes, TAV_LOG_INFO);
}

void TAVException::raise(const TAVException& exception, tav_log_level_t level) {
  log(exception.message(), level);
  throw TAVException(exception);
}

void TAVException::log(const UMessage& message, tav_log_level_t level) {
  Log::LoggerGroup* logger = Log::LogAdaptor::logger_kesh;
  if (!g_logging_enabled || logger == nullptr) {
    return;
  }
  const Utf8String text = message.message_string(nullptr).utf8_str();
  switch (level) {
    case TAV_LOG_ERROR: logger->error(text.c_str(), 0); break;
    case TAV_LOG_WARNING: logger->warning(text.c_str(), 0); break;
    case TAV_LOG_INFO: logger->info(text.c_str(), 0); break;
  }
}

}  // namespace Kesh
