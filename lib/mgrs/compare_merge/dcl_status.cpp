/*
 * Gathers the message facility's output in one process-wide string and hands it to the first
 * status that asks. Making a status installs the callback; messages then pile up, each with its
 * first "noname" replaced, until fail or take_messages moves them all into that status.
 */
#include "lib/mgrs/compare_merge/dcl_status.h"

#include <vector>

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"

namespace {

// Never destroyed: messages may still arrive from other libraries' exit handlers.
std::string& capture() {
  static std::string* c = new std::string;
  return *c;
}

std::string& substitution_name() {
  static std::string* s = new std::string;
  return *s;
}

bool capture_installed = false;

// Beyond this the capture takes no more: messages nobody takes must not grow a long-lived server.
constexpr std::size_t capture_limit = 1u << 20;

}  // namespace

void dcl_capture_on() {
  if (capture_installed) return;
  capture_installed = true;
  imsg_redirect_output(0, 0, dcl_capture_message, 0);
}

void dcl_capture_message(const char* text) {
  std::string& c = capture();
  // Tested before appending, so the last accepted message goes in whole and may pass the limit.
  if (c.size() >= capture_limit) return;
  if (!c.empty()) c += "\n\n";
  std::string message = text != nullptr ? text : "";
  std::size_t pos = 0;
  if (strutl_find_str(message.c_str(), 0, "noname", &pos)) {
    const std::string& name = substitution_name();
    // Room for the message and the whole name, more than the result needs. If the replacement
    // fails, the message is kept as it came.
    std::vector<char> buf(message.size() + name.size() + 1);
    message.copy(buf.data(), message.size());
    buf[message.size()] = '\0';
    if (strutl_replace_substr(buf.data(), buf.size(), pos, 6, name.c_str()) == 0) message = buf.data();
  }
  c += message;
}

const std::string& dcl_capture_text() { return capture(); }

DCL_Status::DCL_Status() { dcl_capture_on(); }

DCL_Status::~DCL_Status() = default;

void DCL_Status::fail(int code) {
  code_ = code;
  take_messages();
}

void DCL_Status::take_messages() {
  std::string& c = capture();
  // Without new messages the earlier text stays, so fail then changes only the code.
  if (c.empty()) return;
  text_ = c;
  c.clear();
}

void DCL_Status::set_substitution_name(const std::string& name) { substitution_name() = name; }

void dcl_capture_clear() { capture().clear(); }
