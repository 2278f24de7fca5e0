// Protected files: made exclusively with the mode asked, owners read back, backups under free names.
#include "platform/vcstore/site/server_fsobj.h"

#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>

namespace {

class ProtectedFiles : public vcstore::TestHome {};

TEST_F(ProtectedFiles, FilesAreMadeExclusivelyForTheProcessIdentity) {
  std::string path = home_ + "/session.dat";
  credutl_sid_t user{}, group{};
  credutl_get_sid_credentials(&user, &group);
  ASSERT_EQ(server_create_fsobj(path.c_str(), &user, &group, 0600), 0);
  credutl_sid_t owner{}, owner_group{};
  unsigned mode = 0;
  ASSERT_EQ(server_get_fsobj_protections(path.c_str(), &owner, &owner_group, &mode), 0);
  EXPECT_EQ(owner.id, user.id);
  EXPECT_EQ(owner_group.id, group.id);
  EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(server_create_fsobj(path.c_str(), nullptr, nullptr, 0600), 1001);  // exists already
  // The link's target does not exist, so following the link would make "elsewhere"; the check
  // below shows that it was not made.
  ASSERT_EQ(symlink((home_ + "/elsewhere").c_str(), (home_ + "/link").c_str()), 0);
  EXPECT_NE(server_create_fsobj((home_ + "/link").c_str(), nullptr, nullptr, 0600), 0);
  EXPECT_FALSE(std::ifstream(home_ + "/elsewhere").good());
  // Root may hand files to others, so the refusal is tested only for ordinary users; the file must
  // be gone afterwards.
  if (getuid() != 0) {
    credutl_sid_t root{CREDUTL_SID_USER, 0};
    EXPECT_EQ(server_create_fsobj((home_ + "/for_root").c_str(), &root, nullptr, 0600), 1006);
    EXPECT_FALSE(std::ifstream(home_ + "/for_root").good());
  }
  EXPECT_EQ(server_get_fsobj_protections((home_ + "/missing").c_str(), &owner, nullptr, nullptr), 1002);
}

TEST_F(ProtectedFiles, BackupsTakeTheNextFreeName) {
  std::string path = home_ + "/session.dat";
  char name[1024];
  // Each round makes the file anew and finds the earlier backups in place, so the third one
  // becomes .bak3.
  for (int n = 1; n <= 3; ++n) {
    std::ofstream(path) << "version " << n;
    ASSERT_EQ(fileutl_rename_unique(path.c_str(), name, sizeof name), 0);
    EXPECT_EQ(std::string(name), path + ".bak" + std::to_string(n));
    EXPECT_FALSE(std::ifstream(path).good());
  }
  // The last round moved the file away, so there is nothing left to rename.
  EXPECT_EQ(fileutl_rename_unique(path.c_str(), name, sizeof name), 1002);
  std::ofstream(path) << "x";
  // The path alone is longer than this buffer; the refused call must leave the file under its old
  // name.
  char tiny[8];
  EXPECT_EQ(fileutl_rename_unique(path.c_str(), tiny, sizeof tiny), 1084);
  EXPECT_TRUE(std::ifstream(path).good());
}

}  // namespace
