// Helpers shared by the library's tests; no library source includes this file.
#ifndef WQWEB_WQWEB_TEST_SUPPORT_H
#define WQWEB_WQWEB_TEST_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace wqweb_test {

// Every wait the stand-in counts in seconds lasts this many real seconds in the tests.
constexpr double k_time_scale = 0.01;

// A fresh home folder for the version-control stand-in, made the process's home (with the scaled clock) and
// removed with its contents when the object goes.
class ScratchHome {
 public:
  ScratchHome() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/wqweb_XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) {
      path_ = templ;
    }
    setenv("VCSTORE_HOME", path_.c_str(), 1);
    setenv("VCSTORE_TIME_SCALE", std::to_string(k_time_scale).c_str(), 1);
  }
  ~ScratchHome() {
    if (!path_.empty()) {
      const std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
        path_.clear();
      }
    }
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace wqweb_test

#endif  // WQWEB_WQWEB_TEST_SUPPORT_H
