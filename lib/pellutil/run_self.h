// Test helper: runs this test program again in a fresh process with a changed environment, for behaviour
// that a process fixes on first use. No library source includes this file.
//
// A test file that uses it installs a dispatcher (child_check) that runs one check and exits before
// any test when its environment variable is set.
#ifndef KESH_RUN_SELF_H
#define KESH_RUN_SELF_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kesh_test {

// The exit status of the child (-1 when it could not be started or did not exit normally). `set` holds
// "NAME=value" entries that replace or add variables; `unset` names variables the child does not get.
inline int run_self(const std::vector<std::string>& set, const std::vector<std::string>& unset = {}) {
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.compare(0, name.size() + 1, name + "=") == 0;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool dropped = false;
    for (const std::string& name : unset) dropped = dropped || named(entry, name);
    for (const std::string& s : set) dropped = dropped || named(entry, s.substr(0, s.find('=')));
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  char* argv[] = {&exe[0], nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `check` (returning the exit status) and exits when the environment variable `variable` is set; the
// value names the check, handed to `check` as its argument. The check runs from the test environment's
// set-up, before any test but after every static object of the program is made: it may use any library's
// globals, whatever order the link gave their constructors.
inline int child_check(const char* variable, int (*check)(const std::string& name)) {
  const char* name = std::getenv(variable);
  if (name == nullptr) return 0;
  class ChildCheck : public ::testing::Environment {
   public:
    ChildCheck(int (*check)(const std::string&), std::string name) : check_(check), name_(std::move(name)) {}
    void SetUp() override { _exit(check_(name_)); }

   private:
    int (*check_)(const std::string&);
    std::string name_;
  };
  ::testing::AddGlobalTestEnvironment(new ChildCheck(check, name));
  return 0;
}

}  // namespace kesh_test

#endif  // KESH_RUN_SELF_H
