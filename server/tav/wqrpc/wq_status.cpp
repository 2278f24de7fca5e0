/*
 * Funnels failed library calls into one thrown TAVException. WqStatus::raise takes the reason and
 * a detail line from its record, raise_call_failure logs the status and fixes the reason at 71,
 * and both end in raise_failure, where the text is joined and thrown. The collected messages are
 * copied into that text before the throw unwinds the record that owns the redirector.
 */
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/log_adaptor.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "server/tav/tavrpc/tavrpc_log.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <cstdio>
#include <vector>

namespace WqRpc {

namespace {

constexpr const char* kSourceFile = "wqstatus";

void log_debug(const std::string& label, const char* text) {
  TavRpc::log_line(Log::LogAdaptor::logger_wqrpc, TavRpc::Severity::debug, kSourceFile, label.c_str(), 0,
                   "%s", text);
}

}  // namespace

WqStatus::WqStatus(const char* method_name) : method_name_(method_name != nullptr ? method_name : "") {
  log_debug(method_name_, ("Entering " + method_name_).c_str());
}

// Also runs while a failure unwinds the method, so the exit line is logged after a raise as well
// as after a normal return.
WqStatus::~WqStatus() { log_debug(method_name_, ("Exiting " + method_name_).c_str()); }

int WqStatus::reason_for(int status) {
  switch (status) {
    case 1002: return REASON_NOT_FOUND;
    case 1006:
    case 1021:
    case 1042: return REASON_NOT_PERMITTED;
    default: return REASON_CALL_FAILED;
  }
}

// An overlong method name or path only shortens the detail, because snprintf cuts it at 1023
// characters. With status still 0 the reason is 71 and the library's text is left out.
void WqStatus::raise(const char* file, int line, const Kesh::UMessage& message) {
  char detail[1024];
  std::snprintf(detail, sizeof detail, "Request failed in method %s with status %d(file=%s, line=%d)",
                method_name_.c_str(), status, file != nullptr ? file : "", line);
  raise_failure(reason_for(status), status, message, &redirector_, detail);
}

void WqStatus::log_text(const char* text) const { log_debug(method_name_, text != nullptr ? text : ""); }

Kesh::UString redirected_messages(const SUM_ImsgRedirector& redirector) {
  std::string collected = redirector.text();
  // One byte more than the collected text, for the terminator.
  std::vector<char> stripped(collected.size() + 1);
  imsg_strip_style_chars(stripped.data(), collected.c_str());
  return Kesh::UString(Kesh::Utf8String(std::string(stripped.data())));
}

void raise_failure(int reason, int status, const Kesh::UMessage& message,
                   const SUM_ImsgRedirector* redirector, const char* extra) {
  Kesh::UString text;
  if (!message.is_nil()) text.append(message.message_string());
  // Status 0 means no library call failed, so no status text is added.
  if (status != 0) text.append(Kesh::UString(Kesh::Utf8String(std::string(tbs_strerror(status)))));
  if (redirector != nullptr && !redirector->empty()) text.append(redirected_messages(*redirector));
  if (extra != nullptr) {
    text.append(Kesh::UString(Kesh::Utf8String(std::string("\n") + extra)));
  }
  // The joined text goes in as the argument of the message, not as its format, so it lands between
  // the quotes of entry 73.
  throw Kesh::TAVException(static_cast<Kesh::TAVException::tav_reason_code_t>(reason),
                           Kesh::UMessage(wqrpc_catalogue, MSG_FAILURE, Kesh::UMessage::Arg(text)), nullptr,
                           nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

void raise_call_failure(const std::string& method_name, int status, const SUM_ImsgRedirector* redirector,
                        const char* extra) {
  char line[512];
  // Logged first, since raise_failure does not return. The line is written for status 0 too,
  // although the failure text then has no status part.
  std::snprintf(line, sizeof line, "Library call failed with status %d", status);
  log_debug(method_name, line);
  raise_failure(REASON_CALL_FAILED, status, Kesh::UMessage::nil, redirector, extra);
}

}  // namespace WqRpc
