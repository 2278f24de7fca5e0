// Every run of this test program keeps its temporary files (and those of the servers it starts) in a folder
// of its own. Tests check that a temporary file is gone after its owner removed it; in the shared /tmp
// another process could meanwhile have made a file of the same generated name.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateTmp {
 public:
  PrivateTmp() {
    std::string templ = "/tmp/zrrpc_tests_XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) return;
    path_ = templ;
    setenv("TMP", path_.c_str(), 1);
  }
  ~PrivateTmp() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;

 private:
  std::string path_;
};

const PrivateTmp g_private_tmp;

}  // namespace
