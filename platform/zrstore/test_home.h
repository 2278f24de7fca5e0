// Test support: a fresh home folder for an installation, removed when the test ends.
#pragma once

#include "fixture_reader.h"
#include "installation_builder.h"
#include "zr_store_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

  void build(const std::string& fixture_xml) { build_installation(read_fixture_text(fixture_xml), path_, false); }
  void build_sample() { build_installation(read_fixture_file(ZRSTORE_SAMPLE_FIXTURE), path_, false); }

 private:
  std::string path_;
};

}  // namespace zrstore
