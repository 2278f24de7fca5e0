// WqStatus: the status record of every handler, provider and helper of the program that calls the
// version-control libraries.
//
// Made at a method's first statement and gone when it leaves, normally or by an exception. While it exists,
// the messages the libraries print are collected in its redirector (the innermost record collects, so a
// message appears once in a failure text). The method stores each library status in `status`; a non-zero
// one ends the call through `raise`, which turns the status, the collected messages and an optional
// catalogue message into one failure whose reason the client acts on:
//
//   1002 -> 53 (not found); 1006, 1021, 1042 -> 45; every other status -> 71.
//
// The failure text is message 73 ("TXLSV0841E '%s'") whose argument joins, without separators: the
// catalogue message (default locale), the library's text for the status, the collected messages without
// style characters, and a newline followed by the extra text. The failure is thrown directly, so the
// exception layer logs nothing for it.
#ifndef WQRPC_WQ_STATUS_H
#define WQRPC_WQ_STATUS_H

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/ustring.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"

#include <string>

namespace WqRpc {

// Reason codes of the program's failures.
enum WqReason {
  REASON_ACCESS_DENIED = 31,
  REASON_NOT_PERMITTED = 45,
  REASON_LOGIN_FAILED = 47,
  REASON_NOT_FOUND = 53,
  REASON_PROPERTY_FAILED = 63,
  REASON_READ_FAILED = 69,
  REASON_CALL_FAILED = 71,
};

class WqStatus {
 public:
  explicit WqStatus(const char* method_name);
  ~WqStatus();
  WqStatus(const WqStatus&) = delete;
  WqStatus& operator=(const WqStatus&) = delete;

  // The reason a failed library status gives.
  static int reason_for(int status);

  // Throws the failure for the current status, with the caller's place in the detail text.
  [[noreturn]] void raise(const char* file, int line, const Kesh::UMessage& message = Kesh::UMessage::nil);
  // A debug line of the method.
  void log_text(const char* text) const;
  std::string method_name() const { return method_name_; }
  SUM_ImsgRedirector& redirector() { return redirector_; }

  int status = 0;

 private:
  std::string method_name_;
  SUM_ImsgRedirector redirector_;
};

// Composes the failure text (see above) and throws it with the reason. `status` may be 0, `message` nil,
// `redirector` and `extra` null.
[[noreturn]] void raise_failure(int reason, int status, const Kesh::UMessage& message,
                                const SUM_ImsgRedirector* redirector, const char* extra = nullptr);
// raise_failure with reason 71 and no catalogue message; the failing method (a WqStatus::method_name) labels
// the log line of the failure.
[[noreturn]] void raise_call_failure(const std::string& method_name, int status,
                                     const SUM_ImsgRedirector* redirector, const char* extra = nullptr);
// The messages a redirector collected so far, style characters removed.
Kesh::UString redirected_messages(const SUM_ImsgRedirector& redirector);

}  // namespace WqRpc

#endif
