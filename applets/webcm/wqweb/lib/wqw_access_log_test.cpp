/*
 * Runs the log's public operations with an empty scratch folder as the working directory, then
 * counts the folder's entries to show that no file was made there.
 */
#include "applets/webcm/wqweb/lib/wqw_access_log.h"

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const struct dirent* e = readdir(d)) {
      names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// The configuration names no access log, so the log never opens and its lines go nowhere.
TEST(WqwAccessLog, NeverOpensOrWritesAFile) {
  wqweb_test::ScratchHome home;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(home.path().c_str()), 0);
  // Must come before the first instance() call: the log's constructor asks the configuration for a
  // file name once, and later calls return the same object.
  WQW_Config::newInstance(nullptr, false, nullptr, nullptr, 0, nullptr, nullptr, 0, "LF", nullptr, -1, 0);

  WQW_AccessLog* log = WQW_AccessLog::instance();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(WQW_AccessLog::instance(), log);
  log->log_login();
  log->log_load(tbs_uuid_t{}, tbs_uuid_t{}, tbs_oid_t{});
  log->close();
  // Logging after close() is allowed, because log_login returns at once on a null file.
  log->log_login();
  EXPECT_EQ(entries(home.path()).size(), 2u);  // "." and ".."
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
