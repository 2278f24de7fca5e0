// Test support of the comparison engines: messages captured from the message facility, scratch folders and
// files, and running outside tools (GNU diff, cmp, iconv) as peers.
#ifndef MGRS_COMPARE_MERGE_MGRS_TEST_SUPPORT_H
#define MGRS_COMPARE_MERGE_MGRS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vcstore/base/imsg.h"

namespace mgrs_test {

struct Message {
  int kind;
  std::string text;
  bool operator==(const Message& o) const { return kind == o.kind && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.kind << ", \"" << m.text << "\"}";
}

// Captures every message printed while it lives, with its kind.
class CapturedMessages {
 public:
  CapturedMessages() {
    imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
    const imsg_output_proc_t table[IMSG_KIND_COUNT] = {record<0>, record<1>, record<2>, record<3>,
                                                       record<4>, record<5>, record<6>, record<7>,
                                                       record<8>, record<9>, record<10>};
    imsg_set_redirect_procs(table, IMSG_KIND_COUNT, this);
  }
  ~CapturedMessages() { imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  std::vector<Message> messages;

 private:
  template <int kind>
  static void record(void* user, char* text) {
    static_cast<CapturedMessages*>(user)->messages.push_back({kind, text});
  }

  imsg_output_proc_t saved_[IMSG_KIND_COUNT] = {};
  void* saved_user_ = nullptr;
};

// The text a catalogue entry gives with these arguments.
inline Message expected(int kind, const imsg_catalogue_t& catalogue, int index, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, index);
  imsg_vsprintf(buf, sizeof buf, &catalogue, index, ap);
  va_end(ap);
  return {kind, buf};
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

// A private scratch folder, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mgrs_test.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    if (made != nullptr) path_ = made;
  }
  ~ScratchDir() {
    if (!path_.empty()) run({"rm", "-rf", path_});
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  std::string write(const std::string& name, const std::string& contents) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

  // Runs a program (no shell) with standard output to a file of this folder; answers its exit status, the
  // output in `*out` when asked.
  int run(const std::vector<std::string>& argv, std::string* out = nullptr,
          const std::string& input = "") const {
    std::string out_file = path_ + "/.out";
    std::string in_file = path_ + "/.in";
    if (!input.empty()) std::ofstream(in_file, std::ios::binary) << input;
    pid_t pid = fork();
    if (pid == 0) {
      FILE* o = freopen(out_file.c_str(), "wb", stdout);
      (void)o;
      if (!input.empty()) {
        FILE* i = freopen(in_file.c_str(), "rb", stdin);
        (void)i;
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (out != nullptr) {
      std::ifstream in(out_file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      *out = text.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string path_;
};

}  // namespace mgrs_test

#endif
