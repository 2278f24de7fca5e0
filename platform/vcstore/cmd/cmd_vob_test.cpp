/*
 * Takes repositories through their life with cmd_mkvob and cmd_rmvob, and checks in between that
 * the lookup and vob_ob_ calls agree with what was made. The long test is one chain: the lookup
 * yields the replica and host path that the later opening and removal use. The other test covers
 * refused tags.
 */
#include "platform/vcstore/cmd/cmd_vob.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vcstore {
namespace {

class CmdVob : public SiteTest {
 protected:
  static int make(const char* tag, int project = 0) {
    cmd_mkvob_args_t vob{};
    vob.kind = CMD_MKVOB_KIND;
    vob.tag = tag;
    vob.is_public = 1;
    vob.project = project;
    vob.storage = "-auto";
    return cmd_mkvob(&vob);
  }
  static int remove(const std::string& storage) {
    const char* paths[] = {storage.c_str()};
    cmd_rmvob_args_t args{};
    args.kind = CMD_RMVOB_KIND;
    args.storage_paths = paths;
    args.count = 1;
    return cmd_rmvob(&args);
  }
};

TEST_F(CmdVob, MakeLookUpOpenAndRemove) {
  act_as("alice");
  ASSERT_EQ(make("/proj", 1), 0);
  EXPECT_TRUE(std::filesystem::exists(home_ + "/vobs/proj/meta.db"));
  // The tag was made with "/" and is asked for with "\", and both name the same repository.
  EXPECT_EQ(make("\\proj"), 1072) << "tag taken";

  char root[1024], host_path[1024];
  tbs_uuid_t replica;
  // The path mixes separators and has none in front, yet the tag comes back in its stored form.
  ASSERT_EQ(vob_utl_lookup_vob_prefix("proj\\src/a.c", sizeof root, root, nullptr, &replica, 0, nullptr, 0,
                                      nullptr, sizeof host_path, host_path, 0, nullptr),
            0);
  EXPECT_STREQ(root, "\\proj");
  EXPECT_EQ(std::string(host_path), home_ + "/vobs/proj");
  // "projx" merely begins with the same letters; a tag matches whole names only.
  EXPECT_EQ(vob_utl_lookup_vob_prefix("projx/a", sizeof root, root, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      0, nullptr, 0, nullptr),
            1002);

  tbs_oid_t replica_oid;
  tbs_uuid_to_oid(&replica, &replica_oid);
  vob_vob_h_t vobh = nullptr;
  ASSERT_EQ(vob_ob_replica_oid_to_vobh(&replica_oid, &vobh), 0);
  char tag[256];
  ASSERT_EQ(vob_ob_get_tag(vobh, 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "\\proj");
  // Starts as neither 0 nor 1, so a call that leaves it unset is noticed.
  int answer = -1;
  ASSERT_EQ(vob_ob_is_pvob(vobh, &answer), 0);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(vob_ob_is_replicated(vobh, &answer), 0);
  EXPECT_EQ(answer, 0);
  vob_dbid_t vob_object = 0, this_replica = 0, other = 0;
  ASSERT_EQ(vob_ob_get_wk_obj(vobh, VOB_WK_VOB_OBJECT, &vob_object), 0);
  ASSERT_EQ(vob_ob_get_wk_obj(vobh, VOB_WK_THIS_REPLICA, &this_replica), 0);
  EXPECT_NE(vob_object, this_replica);
  EXPECT_EQ(vob_ob_get_wk_obj(vobh, 99, &other), 1002);
  char sid[64];
  ASSERT_EQ(vob_ob_get_vob_owner_sid(vobh, sizeof sid, sid), 0);
  EXPECT_EQ(std::string(sid), find_user("alice").sid);

  act_as("bob");
  EXPECT_EQ(remove(host_path), 1006);
  act_as("alice");
  ASSERT_EQ(remove(host_path), 0);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/vobs/proj"));
  // The replica was opened before, so this also shows that no earlier handle keeps it reachable.
  EXPECT_EQ(vob_ob_replica_oid_to_vobh(&replica_oid, &vobh), 1002);
  EXPECT_EQ(remove(host_path), 1002);
}

TEST_F(CmdVob, TagsThatCannotBeFolderNamesAreRefused) {
  act_as("alice");
  // Each name in a tag is checked by itself: "\a\..\b" fails on its middle name, "\a\\b" on an
  // empty one, and "plain" lacks the leading separator.
  for (const char* tag : {"", "plain", "\\", "\\..", "\\a b", "\\a\\..\\b", "\\a;b", "\\a\\\\b"})
    EXPECT_EQ(make(tag), 1072) << tag;
  EXPECT_EQ(make("\\ok_1.x-y"), 0);
}

}  // namespace
}  // namespace vcstore
