// Test support: documents checked by an outside parser, xmllint.
#ifndef KESHXML_XMLLINT_CHECK_H
#define KESHXML_XMLLINT_CHECK_H

// The writer is never judged by our own parser alone. A document passes when xmllint reads it without any
// complaint, namespace errors included.

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Kesh {

class XmllintBatch {
 public:
  XmllintBatch() = default;
  XmllintBatch(const XmllintBatch&) = delete;
  XmllintBatch& operator=(const XmllintBatch&) = delete;
  ~XmllintBatch() {
    for (const std::string& path : m_paths) {
      std::remove(path.c_str());
    }
  }

  // Keeps the UTF-8 bytes of one document for the next check().
  void add(const std::string& utf8) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/keshxml-lint-XXXXXX";
    int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0) << "cannot create a file for xmllint";
    m_paths.push_back(path);
    const char* p = utf8.data();
    std::size_t left = utf8.size();
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      ASSERT_GT(n, 0) << "cannot write " << path;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
  }

  std::size_t size() const { return m_paths.size(); }

  // Runs xmllint once over every document added so far.
  ::testing::AssertionResult check() const {
    if (m_paths.empty()) {
      return ::testing::AssertionSuccess();
    }
    std::string command = std::string(KESHXML_XMLLINT) + " --noout --nonet";
    for (const std::string& path : m_paths) {
      command += " " + path;
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return ::testing::AssertionFailure() << "cannot run " << command;
    }
    std::string output;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
      output.append(buf, n);
    }
    const int status = pclose(pipe);
    if (status != 0 || !output.empty()) {
      return ::testing::AssertionFailure() << "xmllint status " << status << ":\n" << output;
    }
    return ::testing::AssertionSuccess() << m_paths.size() << " documents well-formed";
  }

 private:
  std::vector<std::string> m_paths;
};

}  // namespace Kesh

#endif
