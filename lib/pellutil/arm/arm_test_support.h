// Helpers of the ARM tests: running a scenario in a child process with fresh ARM state, loading the test
// agent, and reading the agent's record of calls. No library source includes this file.
#ifndef KESH_ARM_TEST_SUPPORT_H
#define KESH_ARM_TEST_SUPPORT_H

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace arm_test {

// ARM state is process-wide and only ever switched on once, so every scenario runs in a child of its own. The
// child's assertion failures are printed on its standard error, which the parent shows when the child fails.
inline void run_child(const std::function<void()>& body) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  bool failed = false;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& r = results.GetTestPartResult(i);
    if (r.failed()) {
      failed = true;
      std::fprintf(stderr, "%s:%d: %s\n", r.file_name() != nullptr ? r.file_name() : "?", r.line_number(),
                   r.message());
    }
  }
  std::exit(failed ? 1 : 0);
}

#define ARM_ISOLATED(...) EXPECT_EXIT(arm_test::run_child(__VA_ARGS__), ::testing::ExitedWithCode(0), "")

// The build folder: from the test environment, else the parent of the folder holding this program.
inline std::string build_dir() {
  const char* build = std::getenv("TAV_BUILD_DIR");
  if (build != nullptr && *build != '\0') {
    return build;
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
  for (int i = 0; i < 2 && !path.empty(); ++i) {
    path.erase(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  }
  return path.empty() ? "." : path;
}

inline std::string agent_path() { return build_dir() + "/armagent/libarm4.so"; }

// Makes the test agent resident, so that the loader's look-up by name finds it.
inline bool load_agent() { return dlopen(agent_path().c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr; }

// One recorded call: the entry point and its name=value fields.
struct Call {
  std::string entry;
  std::map<std::string, std::string> fields;

  const std::string& operator[](const std::string& name) const {
    static const std::string none = "<missing>";
    const auto it = fields.find(name);
    return it != fields.end() ? it->second : none;
  }
};

inline std::vector<Call> read_record(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Call call;
    words >> call.entry;
    std::string word;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos) {
        call.fields[word.substr(0, eq)] = word.substr(eq + 1);
      }
    }
    calls.push_back(call);
  }
  return calls;
}

inline std::vector<Call> calls_of(const std::vector<Call>& calls, const std::string& entry) {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.entry == entry) {
      out.push_back(c);
    }
  }
  return out;
}

inline std::string hex(const void* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace arm_test

#endif  // KESH_ARM_TEST_SUPPORT_H
