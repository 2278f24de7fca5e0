// A fresh home folder for one test, set as the stand-in's home for the test's length and removed after.
#ifndef VCSTORE_TEST_HOME_H
#define VCSTORE_TEST_HOME_H

#include "platform/vcstore/base/vcstore_config.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vcstore {

class TestHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vcstore_home_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    set_home(home_);
  }
  void TearDown() override {
    set_home(std::string());
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::string home_;
};

}  // namespace vcstore

#endif  // VCSTORE_TEST_HOME_H
