// Test-side tools for interaction requests over the wire: the question a reason-38 error carries and the
// answer a client sends back through a resume procedure (written from the wire form, never the server's
// code).
#ifndef WQRPC_IREQ_WIRE_TEST_SUPPORT_H
#define WQRPC_IREQ_WIRE_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace wqrpc_test {

constexpr int32_t kInteractionReason = 38;

// The question of an interaction request: its elements in order.
struct Question {
  std::vector<std::pair<std::string, std::string>> elements;
  std::string value(const std::string& name) const {
    for (const auto& e : elements)
      if (e.first == name) return e.second;
    return std::string();
  }
};

// The message of a reason-38 error: the marker line, then one "name=value" line per element. No elements
// when the marker is missing.
inline Question read_question(const std::string& message) {
  static const std::string prefix = "TXLSV0870E ((INTERACTION-REQUEST))\n";
  Question q;
  if (message.compare(0, prefix.size(), prefix) != 0) return q;
  size_t at = prefix.size();
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    if (end == std::string::npos) end = message.size();
    const std::string line = message.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) q.elements.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return q;
}

// The client's answer: the request's routing elements, its type and the elements given.
inline std::string answer_to(const Question& q, const std::string& type,
                             const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::string text;
  for (const char* name : {"MsgProtocol", "MsgVersion", "MsgConnection", "MsgSeqID", "TAVRPC_RESUME_KEY"})
    text += std::string(name) + "=" + q.value(name) + "\n";
  text += "MsgType=" + type + "\n";
  for (const auto& e : extra) text += e.first + "=" + e.second + "\n";
  return text;
}

// The arguments of a resume procedure: no ARM correlator, the answer.
inline std::string resume_arguments(const std::string& answer) {
  return XdrWriter().u32(0).string(answer).bytes();
}

}  // namespace wqrpc_test

#endif
