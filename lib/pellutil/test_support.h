// Helpers shared by the library's tests; no library source includes this file.
#ifndef KESH_TEST_SUPPORT_H
#define KESH_TEST_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
    if (!path_.empty()) {
      const std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
        path_.clear();
      }
    }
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

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

}  // namespace kesh_test

#endif  // KESH_TEST_SUPPORT_H
