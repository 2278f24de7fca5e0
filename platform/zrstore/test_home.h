// Test support: a fresh home folder for an installation, removed when the test ends.
#pragma once

#include "platform/zrstore/fixture_reader.h"
#include "platform/zrstore/installation_builder.h"
#include "platform/zrstore/zr_store_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zrstore {

class TestHome {
 public:
  TestHome() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zrstore-test-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    zr_store_set_home(path_);
  }
  ~TestHome() {
    zr_store_set_home(std::string());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::string& path() const { return path_; }

  void build(const std::string& fixture_xml) {
    build_installation(read_fixture_text(fixture_xml), path_, false);
  }
  // Puts a copy of the sample installation, built once at build time, into this home. The copy is the
  // test's own to change; the template is never opened in place.
  void copy_sample() {
    namespace fs = std::filesystem;
    const fs::path sample = ZRSTORE_SAMPLE_HOME;
    if (!fs::exists(sample / "installation.zrdb"))
      throw std::runtime_error("no sample installation in " + sample.string() +
                               " (build the target zrstore_sample_home)");
    for (const fs::directory_entry& entry : fs::directory_iterator(sample))
      if (entry.is_regular_file() && entry.path().extension() == ".zrdb")
        fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename());
  }

 private:
  std::string path_;
};

}  // namespace zrstore
