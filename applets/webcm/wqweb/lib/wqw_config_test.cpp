/*
 * Checks the two states of the configuration: the invalid default before any login, and the
 * objects that successive newInstance calls put in its place. The default can only be seen while
 * the process has made no configuration, so that check runs in a child process and reports through
 * its exit status. The other test replaces one full set of values with another and reads
 * everything back.
 */
#include "applets/webcm/wqweb/lib/wqw_config.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

// Global because the trace callback receives only the line and has no argument for a collector.
std::vector<std::string> g_lines;

void collect(const char* line) { g_lines.emplace_back(line); }

const char k_error_line[] =
    "WQRC::WQW_Config::getInstance::getInstance() finds no instance; this is an error.";

// Before the first newInstance the default object answers, invalid, and each such call traces its error line
// at level 1. Run in a fresh process, where no configuration has been made yet.
void default_object_before_any_login() {
  WQW_Trace::set_trace_callback(collect);
  WQW_Trace::set_trace("WQRC", 1);
  const WQW_Config& c = WQW_Config::getInstance();
  // The second call shows that the error line comes on every call, not just when the default
  // object is built.
  WQW_Config::getInstance();
  bool ok = !c.is_valid() && std::string(c.vob_line_term()) == "unknown" && c.keepalive_interval() == -1 &&
            c.view_storage_dir() == nullptr && c.unix_zr_home() == nullptr && c.primary_group() == nullptr &&
            c.tmpdir() == nullptr && c.trace_subsys() == nullptr && c.user_region_mapfile() == nullptr &&
            !c.gpath_flag() && c.upload_limit() == 0 && c.download_compression_threshold() == 0 &&
            c.trace_level() == 0;
  ok = ok && g_lines == std::vector<std::string>{k_error_line, k_error_line};
  // At level 0 the default object still answers, but nothing may be traced.
  WQW_Trace::set_trace("WQRC", 0);
  g_lines.clear();
  WQW_Config::getInstance();
  ok = ok && g_lines.empty();
  // The parent sees only the exit code, so all the checks are folded into one flag.
  std::exit(ok ? 0 : 1);
}

TEST(WqwConfig, DefaultObjectBeforeAnyLoginIsInvalid) {
  // This style starts the test program anew for the child, so a configuration made by another test
  // in this process cannot be present there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(default_object_before_any_login(), ::testing::ExitedWithCode(0), "");
}

TEST(WqwConfig, NewInstanceReplacesEveryValueAndFixedSettingsHold) {
  // Every argument differs from the constructor's default, so a value that was not stored would
  // show.
  WQW_Config& first = WQW_Config::newInstance("/views", true, "/zr", "staff", 1000, "/tmp/a", "WQRC", 2, "LF",
                                              "/map", 30, 4096);
  EXPECT_EQ(&first, &WQW_Config::getInstance());
  const WQW_Config& c1 = WQW_Config::getInstance();
  EXPECT_TRUE(c1.is_valid());
  EXPECT_STREQ(c1.view_storage_dir(), "/views");
  EXPECT_TRUE(c1.gpath_flag());
  EXPECT_STREQ(c1.unix_zr_home(), "/zr");
  EXPECT_STREQ(c1.primary_group(), "staff");
  EXPECT_EQ(c1.upload_limit(), 1000);
  EXPECT_STREQ(c1.tmpdir(), "/tmp/a");
  EXPECT_STREQ(c1.trace_subsys(), "WQRC");
  EXPECT_EQ(c1.trace_level(), 2);
  EXPECT_STREQ(c1.vob_line_term(), "LF");
  EXPECT_STREQ(c1.user_region_mapfile(), "/map");
  EXPECT_EQ(c1.keepalive_interval(), 30);
  EXPECT_EQ(c1.download_compression_threshold(), 4096);
  EXPECT_EQ(c1.session_timeout(), 0ul);
  EXPECT_TRUE(c1.zrweb_autologin());
  EXPECT_EQ(c1.access_log(), nullptr);
  EXPECT_FALSE(c1.optional_authentication());

  // Destroys the object behind first and c1, which must not be read after this call. The values go
  // back to the defaults, so anything carried over from the first set would show.
  WQW_Config::newInstance(nullptr, false, nullptr, nullptr, 0, nullptr, nullptr, 0, "unknown", nullptr, -1,
                          0);
  const WQW_Config& c2 = WQW_Config::getInstance();
  EXPECT_TRUE(c2.is_valid());
  EXPECT_EQ(c2.view_storage_dir(), nullptr);
  EXPECT_FALSE(c2.gpath_flag());
  EXPECT_EQ(c2.unix_zr_home(), nullptr);
  EXPECT_EQ(c2.primary_group(), nullptr);
  EXPECT_EQ(c2.upload_limit(), 0);
  EXPECT_EQ(c2.tmpdir(), nullptr);
  EXPECT_EQ(c2.trace_subsys(), nullptr);
  EXPECT_EQ(c2.trace_level(), 0);
  EXPECT_STREQ(c2.vob_line_term(), "unknown");
  EXPECT_EQ(c2.user_region_mapfile(), nullptr);
  EXPECT_EQ(c2.keepalive_interval(), -1);
  EXPECT_EQ(c2.download_compression_threshold(), 0);

  EXPECT_EQ(c2.session_timeout(), 0ul);
  EXPECT_TRUE(c2.zrweb_autologin());
  EXPECT_EQ(c2.access_log(), nullptr);
  EXPECT_FALSE(c2.optional_authentication());
}

}  // namespace
