// Test fixture: sends the diagnostic reports of one test to a private file and restores the defaults after.
#ifndef ZROBJMODEL_CAPTURED_DIAGNOSTICS_H
#define ZROBJMODEL_CAPTURED_DIAGNOSTICS_H

#include "platform/zrobjmodel/ad_diagnostic.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class CapturedDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zrobjmodel_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
    ASSERT_TRUE(AdDiagnostic::SetLogFile(path_.c_str()));
  }

  void TearDown() override {
    AdDiagnostic::SetLogFile(nullptr);
    AdDiagnostic::Configure(nullptr);
    unlink(path_.c_str());
  }

  std::string written() const {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string path_;
};

#endif
