// The home's database setting: read only when it is its owner's alone and one connection string.
#include "platform/zrstore/store/zr_store_config.h"

#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace zrstore {
namespace {

TEST(ZrStoreConfig, TheDatabaseSettingIsReadOnlyWhenItIsTheOwnersAloneAndOneLine) {
  TestHome home;
  const std::string path = zr_store_pg_setting_path(home.path());
  // A value no setting holds, to show that a home without one leaves the caller's string
  // untouched.
  std::string conninfo = "unchanged";
  EXPECT_FALSE(zr_store_read_pg_setting(home.path(), conninfo)) << "no setting: the files";
  EXPECT_EQ(conninfo, "unchanged");

  zr_store_write_pg_setting(home.path(), "service=zrstore");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(zr_store_read_pg_setting(home.path(), conninfo));
  EXPECT_EQ(conninfo, "service=zrstore");
  EXPECT_TRUE(zr_store_has_installation(home.path()));

  // Each case breaks one rule: the first two hold a valid line under too open a mode, the last two
  // have the right mode and bad text.
  struct Case {
    const char* what;
    const char* text;
    mode_t mode;
  } refused[] = {
      {"readable by the group", "service=zrstore\n", 0640},
      {"readable by everyone", "service=zrstore\n", 0644},
      {"empty", "\n", 0600},
      {"two lines", "service=zrstore\nservice=other\n", 0600},
  };
  for (const Case& c : refused) {
    // Truncating keeps the file's mode, so each case sets its own; otherwise the empty text would
    // inherit 0644 and be refused for its mode, not its contents.
    std::ofstream(path, std::ios::trunc) << c.text;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << c.what;
    EXPECT_THROW(zr_store_read_pg_setting(home.path(), conninfo), std::runtime_error) << c.what;
  }
}

}  // namespace
}  // namespace zrstore
