// Helpers shared by the library's tests; no library source includes this file.
#ifndef KESH_TEST_SUPPORT_H
#define KESH_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/ustring.h"

namespace kesh_test {

inline std::string utf8(const Kesh::UString& s) { return s.utf8_str().std_str(); }

// A resource that counts its live instances, so tests can see clones being made and freed.
class CountedResource : public Kesh::Resource {
 public:
  explicit CountedResource(const wchar_t* selector) : selector_(selector) { ++live(); }
  CountedResource(const CountedResource& other) : Kesh::Resource(other), selector_(other.selector_) {
    ++live();
  }
  ~CountedResource() override { --live(); }
  int kind() const override { return 1; }
  Kesh::UString selector() const override { return selector_; }

  static int& live() {
    static int count = 0;
    return count;
  }

 protected:
  Kesh::Resource* clone_impl() const override { return new CountedResource(*this); }

 private:
  Kesh::UString selector_;
};

// Makes this test process keep its temporary files (and those of the programs it starts) in a folder of its
// own, named by TMP: a test that checks a temporary file is gone after its owner removed it must not meet a
// file that another test process has since made under the same generated name in a shared folder. The folder
// lies in the build tree when the tests run under ctest, else in /tmp; only the process that made it removes
// it (a forked child leaves it to its parent).
class PrivateTmp {
 public:
  explicit PrivateTmp(const char* prefix) : owner_(getpid()) {
    const char* build = std::getenv("TAV_BUILD_DIR");
    std::string base = build != nullptr && *build != '\0' ? std::string(build) + "/testtmp" : "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    std::string templ = base + "/" + prefix + "_XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) return;
    path_ = templ;
    setenv("TMP", path_.c_str(), 1);
  }
  ~PrivateTmp() {
    std::error_code ignored;
    if (!path_.empty() && getpid() == owner_) std::filesystem::remove_all(path_, ignored);
  }
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;

 private:
  pid_t owner_;
  std::string path_;
};

// A fresh directory, removed with its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keshutil_XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) {
      path_ = templ;
    }
  }
  ~ScratchDir() {
    // Removed in this process: a shell started from a sanitized test process costs more than the removal.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // The file's content, empty when it does not exist.
  std::string read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

// The Python interpreter the tests start: Debian's, whose packages scripts/deps.sh installs, when it is
// there, else the first python3 on PATH. A PATH may find a version manager's shim first, a shell and several
// scripts per start that cost a sanitized test more than its own work.
inline const char* python3() {
  static const char* const path = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  return path;
}

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

}  // namespace kesh_test

#endif  // KESH_TEST_SUPPORT_H
