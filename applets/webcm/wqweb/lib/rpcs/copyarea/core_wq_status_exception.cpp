/*
 * Carries a failed call's status, messages and place in strings of its own, and builds the
 * readable report only when describe is called.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status_exception.h"

#include <utility>

#include "platform/vcstore/base/tbs_status.h"

CoreWqStatusException::CoreWqStatusException(int status, std::string imsg_text, std::string method,
                                             std::string file, int line)
    : status_(status),
      imsg_text_(std::move(imsg_text)),
      method_(std::move(method)),
      file_(std::move(file)),
      line_(line) {}

std::string CoreWqStatusException::describe() const {
  // A null text becomes an empty one between the parentheses, since appending a null char pointer
  // to a std::string is undefined.
  const char* reason = tbs_strerror(status_);
  std::string text = "Unexpected core WQ error in method " + method_ + "\n";
  text += "  File: " + file_ + "\n";
  text += "  Line: " + std::to_string(line_) + "\n";
  text += "  Status: " + std::to_string(status_) + " (" + (reason != nullptr ? reason : "") + ")\n";
  text += " IMSG text: \n";
  text += imsg_text_;
  return text;
}
