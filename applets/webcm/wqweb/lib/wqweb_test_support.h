// Helpers shared by the library's tests; no library source includes this file.
#ifndef WQWEB_WQWEB_TEST_SUPPORT_H
#define WQWEB_WQWEB_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib/pellutil/test_support.h"

namespace wqweb_test {

// Every wait the stand-in counts in seconds lasts this many real seconds in the tests.
constexpr double k_time_scale = 0.01;

// A fresh folder made the version-control stand-in's home (with the scaled clock) and removed with its
// contents when the object goes.
class ScratchHome {
 public:
  ScratchHome() {
    setenv("VCSTORE_HOME", dir_.path().c_str(), 1);
    setenv("VCSTORE_TIME_SCALE", std::to_string(k_time_scale).c_str(), 1);
  }
  const std::string& path() const { return dir_.path(); }
  // The content of a file inside the home, empty when it does not exist.
  std::string read(const std::string& relative) const { return dir_.read(relative); }

 private:
  kesh_test::ScratchDir dir_;
};

// The bytes of a web response that holds only its "Status" part (no captured messages, no fresh session).
inline std::string response_of_status(int code, const std::string& text) {
  const std::string b = "------------------------aAJYnbd98Xui1cX9oiQh";
  return "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b +
         "\r\nContent-ID: Status\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nStatus: " + std::to_string(code) +
         "\r\nHasNonOkMsg: 0\r\nFreshSession: \r\n\r\n" + text + "\r\n--" + b + "--\r\n";
}

// Python's mail package parses a response (the mail parser of the client side's kind): the problems it
// reports, one a line (its defects, a response that is not multipart, a last part that is not "Status"), or
// "" when it found none.
inline std::string mail_parser_problems(const std::string& response) {
  static const char checker[] = R"PY(
import sys, email, email.policy
data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data, policy=email.policy.default)
problems = []
if not msg.is_multipart():
    problems.append('not multipart')
for part in msg.walk():
    problems += [repr(d) for d in part.defects]
    for name, value in part.items():
        problems += [name + ': ' + repr(d) for d in getattr(value, 'defects', ())]
parts = msg.get_payload() if msg.is_multipart() else []
if not parts or parts[-1]['Content-ID'] != 'Status':
    problems.append('last part is not Status')
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)PY";
  kesh_test::ScratchDir scratch;
  { std::ofstream(scratch.path() + "/check.py") << checker; }
  { std::ofstream(scratch.path() + "/response.bin", std::ios::binary) << response; }
  const std::string command =
      "python3 '" + scratch.path() + "/check.py' '" + scratch.path() + "/response.bin' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "python3 could not be started";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (rc != 0 && out.empty()) return "python3 failed without saying why";
  return rc == 0 ? std::string() : out;
}

// One part of a response as the client reads it: its header lines in order and its body.
struct ResponsePart {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the first header of that name, or "(none)".
  std::string header(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.first == name) return h.second;
    }
    return "(none)";
  }
};

// The parts of a whole response, in order, each body taken by its Content-Length; empty when the response
// does not have the shape of the library's responses (multipart header, parts, closing boundary).
inline std::vector<ResponsePart> response_parts(const std::string& response) {
  const std::string boundary = "------------------------aAJYnbd98Xui1cX9oiQh";
  const std::string head = "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n";
  std::vector<ResponsePart> parts;
  if (response.compare(0, head.size(), head) != 0) return {};
  size_t at = head.size();
  const std::string separator = "--" + boundary + "\r\n";
  while (response.compare(at, separator.size(), separator) == 0) {
    at += separator.size();
    ResponsePart part;
    const size_t end = response.find("\r\n\r\n", at);
    if (end == std::string::npos) return {};
    for (size_t line = at; line < end + 2;) {
      const size_t eol = response.find("\r\n", line);
      const size_t colon = response.find(": ", line);
      if (colon == std::string::npos || colon > eol) return {};
      part.headers.emplace_back(response.substr(line, colon - line),
                                response.substr(colon + 2, eol - colon - 2));
      line = eol + 2;
    }
    at = end + 4;
    const size_t length = std::strtoull(part.header("Content-Length").c_str(), nullptr, 10);
    if (length > response.size() - at || response.compare(at + length, 2, "\r\n") != 0) return {};
    part.body = response.substr(at, length);
    at += length + 2;
    parts.push_back(part);
  }
  if (response.substr(at) != "--" + boundary + "--\r\n") return {};
  return parts;
}

}  // namespace wqweb_test

#endif  // WQWEB_WQWEB_TEST_SUPPORT_H
