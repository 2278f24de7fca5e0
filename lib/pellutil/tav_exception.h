// Kesh::TAVException: the one exception type that crosses the wire. It carries a reason code sent to the
// client, a catalogue message formatted only when needed (in the client's locale), an owned clone of the
// resource the failure is about, and owned clones of the exceptions that caused it. Copies are fully
// independent.
#ifndef KESH_TAV_EXCEPTION_H
#define KESH_TAV_EXCEPTION_H

#include <cstdint>
#include <vector>

#include "lib/pellutil/umessage.h"
#include "lib/pellutil/ustring.h"

namespace Kesh {

class Resource;

class TAVException {
 public:
  // Any 32-bit code may be sent; these have a meaning that holds across the system.
  typedef std::int32_t tav_reason_code_t;
  enum : tav_reason_code_t {
    REASON_BAD_REQUEST = 4,  // malformed request or illegal value
    REASON_CHARACTER_ENCODING = 8,
    REASON_CONFLICT = 17,  // a conflict or a failed property update
    REASON_INTERACTION_REQUEST = 38,
    REASON_RUNTIME = 39,         // a run-time failure or an illegal state
    REASON_INTERNAL_ERROR = 40,  // internal, implementation or marshalling error
    REASON_NOT_FOUND = 53,
    REASON_PROPERTY_VALUE_TYPE = 61,
  };

  // The severity at which raise logs, most severe first.
  enum tav_log_level_t { TAV_LOG_ERROR = 0, TAV_LOG_WARNING = 1, TAV_LOG_INFO = 2 };

  typedef std::vector<TAVException*> causes_t;

  // Whether raise logs (through the "Kesh" logger); false until a program switches it on.
  static bool g_logging_enabled;
  static void set_logging_enabled(bool enabled);

  // resource and cause may be null; they are cloned. The level is not used by construction.
  TAVException(tav_reason_code_t reason, const UMessage& message, const Resource* resource = nullptr,
               const TAVException* cause = nullptr, tav_log_level_t level = TAV_LOG_INFO);
  // Every entry of causes is cloned, in order; the list holds no null entries.
  TAVException(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
               const causes_t& causes, tav_log_level_t level = TAV_LOG_INFO);
  TAVException(const TAVException& other);
  TAVException& operator=(const TAVException& other);
  virtual ~TAVException();

  // A heap copy of the same dynamic type.
  virtual TAVException* clone() const;

  tav_reason_code_t tav_reason_code() const { return reason_; }
  const UMessage& message() const { return message_; }
  const Resource* resource() const { return resource_; }
  const causes_t& causes() const { return causes_; }
  // The message formatted for the default locale.
  UString msg() const;

  // Log the message (when logging is on), then throw a TAVException built from the arguments.
  [[noreturn]] static void raise(tav_reason_code_t reason, const UMessage& message,
                                 const Resource* resource = nullptr, const TAVException* cause = nullptr,
                                 tav_log_level_t level = TAV_LOG_INFO);
  [[noreturn]] static void raise(tav_reason_code_t reason, const UMessage& message, const Resource* resource,
                                 const causes_t& causes, tav_log_level_t level = TAV_LOG_INFO);
  // Logs the exception's message, then throws a copy of its TAVException part: whatever the argument's
  // dynamic type, the thrown object is a plain TAVException.
  [[noreturn]] static void raise(const TAVException& exception, tav_log_level_t level = TAV_LOG_INFO);

 private:
  static void log(const UMessage& message, tav_log_level_t level);
  void take_clones(const TAVException& other);
  void release();

  tav_reason_code_t reason_;
  Resource* resource_;
  UMessage message_;
  causes_t causes_;
};

}  // namespace Kesh

#endif  // KESH_TAV_EXCEPTION_H
