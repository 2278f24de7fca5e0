// Helpers shared by the library's tests; no library source includes this file.
#ifndef WQWEB_WQWEB_TEST_SUPPORT_H
#define WQWEB_WQWEB_TEST_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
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
// One checker process serves every check of a test process: starting Python (and its shims) per response
// cost seconds a test under a sanitizer on a loaded machine. A response goes as its length line and its
// bytes; the answer comes back as the length line and the text of the problems.
class MailParserChecker {
 public:
  static MailParserChecker& instance() {
    static MailParserChecker* checker = new MailParserChecker();  // lives until the process ends
    return *checker;
  }

  std::string problems(const std::string& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (to_ == nullptr && !start()) return "python3 could not be started";
    std::fprintf(to_, "%zu\n", response.size());
    std::fwrite(response.data(), 1, response.size(), to_);
    std::fflush(to_);
    char line[64];
    size_t length = 0;
    if (std::fgets(line, sizeof line, from_) == nullptr || std::sscanf(line, "%zu", &length) != 1) {
      stop();
      return "python3 failed without saying why";
    }
    std::string out(length, '\0');
    if (length > 0 && std::fread(&out[0], 1, length, from_) != length) {
      stop();
      return "python3 failed without saying why";
    }
    return out;
  }

 private:
  bool start() {
    static const char checker[] = R"PY(
import sys, email, email.policy, traceback
def check(data):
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
    return '\n'.join(problems) + '\n' if problems else ''
src, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    line = src.readline()
    if not line:
        break
    data = src.read(int(line))
    try:
        text = check(data)
    except Exception:
        text = traceback.format_exc()
    answer = text.encode('utf-8', 'backslashreplace')
    out.write(b'%d\n' % len(answer) + answer)
    out.flush()
)PY";
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(kesh_test::python3()), const_cast<char*>("-c"),
                    const_cast<char*>(checker), nullptr};
    const int rc = posix_spawnp(&pid_, kesh_test::python3(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) {
      close(to_child[1]);
      close(from_child[0]);
      return false;
    }
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
    return to_ != nullptr && from_ != nullptr;
  }
  void stop() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    to_ = nullptr;
    from_ = nullptr;
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::mutex mutex_;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

inline std::string mail_parser_problems(const std::string& response) {
  return MailParserChecker::instance().problems(response);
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

// The item a synchronisation commit sends for one SyncElemInfo part of its fetch: the element's leaf and
// next version, with that version's file handle and link target when `with_version` (not for an unload).
inline std::string sync_commit_item(const ResponsePart& part, bool with_version) {
  std::string item = "Item\nLeaf=" + part.header("Leaf") + "\nNextVerOid=" + part.header("NextVerOid") + "\n";
  if (with_version) {
    const bool link = part.header("NextVerFtype") == "Slink";
    item += "Dfh=" + part.header("NextVerDfh") + "\nNextVerIsSlink=" + (link ? "1" : "0") + "\n";
    if (link)
      item += "SlinkTgtDfh=" + part.header("NextVerSlinkTgtDfh") +
              "\nSlinkTgtLeaf=" + part.header("NextVerSlinkTgtLeaf") + "\n";
  }
  return item + "ItemEnd\n";
}

}  // namespace wqweb_test

#endif  // WQWEB_WQWEB_TEST_SUPPORT_H
