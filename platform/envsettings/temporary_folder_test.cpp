// The temporary folder, whichever program or library asks: the first of TMP, TMPDIR and TEMP that is set,
// else /tmp; for the core library's temporary files, the first of them that names a folder this user may
// write in.
#include "platform/envsettings/temporary_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(TemporaryFolder, TheFirstOfTmpTmpdirAndTempInThatOrder) {
  char scratch[] = "/tmp/temporary_folder_test_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string a = std::string(scratch) + "/a", b = std::string(scratch) + "/b",
                    c = std::string(scratch) + "/c", file = std::string(scratch) + "/file",
                    a_slashed = a + "//";
  for (const std::string& folder : {a, b, c}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
  struct Case {
    const char* tmp;  // nullptr: unset
    const char* tmpdir;
    const char* temp;
    std::string folder;
    std::string writable;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "/tmp", "/tmp"},
      {"", "", "", "/tmp", "/tmp"},
      {a.c_str(), b.c_str(), c.c_str(), a, a},
      {nullptr, b.c_str(), c.c_str(), b, b},
      {nullptr, nullptr, c.c_str(), c, c},
      {a_slashed.c_str(), nullptr, nullptr, a, a},
      {"/nonexistent", b.c_str(), nullptr, "/nonexistent", b},
      {file.c_str(), nullptr, c.c_str(), file, c},
  };
  for (const Case& t : cases) {
    const char* names[] = {"TMP", "TMPDIR", "TEMP"};
    const char* values[] = {t.tmp, t.tmpdir, t.temp};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr)
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    const std::string shown =
        std::string(t.tmp ? t.tmp : "-") + " " + (t.tmpdir ? t.tmpdir : "-") + " " + (t.temp ? t.temp : "-");
    EXPECT_EQ(envsettings::temporary_folder(), t.folder) << shown;
    EXPECT_EQ(envsettings::writable_temporary_folder(), t.writable) << shown;
  }
  for (const char* name : {"TMP", "TMPDIR", "TEMP"}) unsetenv(name);
  std::filesystem::remove_all(scratch);
}

}  // namespace
