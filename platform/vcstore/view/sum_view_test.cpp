/*
 * Checks view and repository objects against a small site that the fixture builds before each
 * test: a view "dev" with a copy area, and a repository "\src". The tests reach one object by
 * several routes and compare what comes back. They also switch the identity in force and read from
 * a second process, since the objects hold identities rather than cached records.
 */
#include "platform/vcstore/view/sum_view.h"

#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vcstore {
namespace {

class SumView : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    root_ = home_ + "/views/dev";
    // Made while alice is in force, which makes her the owner that the permission checks below
    // count on.
    ASSERT_EQ(make_view("dev", root_, true, "stream:dev@\\pvob"), 0);
    cmd_mkvob_args_t vob{};
    vob.kind = CMD_MKVOB_KIND;
    vob.tag = "\\src";
    ASSERT_EQ(cmd_mkvob(&vob), 0);
  }
  std::string root_;
};

TEST_F(SumView, TagUuidAndRootFindTheSameView) {
  SUM_View by_tag, by_uuid, by_root;
  ASSERT_EQ(SUM_View::construct_from_tag("dev", by_tag), 0);
  SUM_Uuid uuid;
  ASSERT_EQ(by_tag.uuid(uuid), 0);
  EXPECT_FALSE(uuid.is_null());
  ASSERT_EQ(SUM_View::construct_from_uuid(uuid, by_uuid), 0);
  std::filesystem::create_directories(root_ + "/src/lib");
  // The folder asked for lies two levels below the root, yet view_root must answer the root
  // itself, not this folder.
  ASSERT_EQ(SUM_View::construct_from_view_root(SUM_String((root_ + "/src/lib").c_str()), by_root), 0);
  for (const SUM_View* v : {&by_tag, &by_uuid, &by_root}) {
    SUM_String tag, root;
    ASSERT_EQ(v->tag(tag), 0);
    EXPECT_STREQ(tag.string(), "dev");
    ASSERT_EQ(v->view_root(root), 0);
    EXPECT_EQ(std::string(root.string()), root_);
  }
  bool answer = false;
  ASSERT_EQ(SUM_View::is_sum_view(by_tag, answer), 0);
  EXPECT_TRUE(answer);
  ASSERT_EQ(by_tag.is_web_view_by_rgy(&answer), 0);
  EXPECT_TRUE(answer);
  ASSERT_EQ(by_tag.owned_by_me(&answer), 0);
  EXPECT_TRUE(answer);

  SUM_View missing;
  EXPECT_EQ(SUM_View::construct_from_tag("nope", missing), 1002);
  EXPECT_TRUE(missing.is_null());
  SUM_String text;
  // A null view is an invalid argument (1072), unlike a lookup that finds nothing (1002).
  EXPECT_EQ(missing.tag(text), 1072);
  // The home folder lies above the copy area: a root search does not look down into the views
  // below.
  EXPECT_EQ(SUM_View::construct_from_view_root(SUM_String(home_.c_str()), missing), 1002);
}

TEST_F(SumView, ConfigSpecIsSetByItsOwnerAndReadByAnotherProcess) {
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("dev", view), 0);
  act_as("bob");
  // The object was built as alice, but the right is judged by the identity in force at the call.
  EXPECT_EQ(view.set_config_spec(SUM_String("select * latest /trunk\n")), 1006);
  act_as("alice");
  ASSERT_EQ(view.set_config_spec(SUM_String("select * latest /trunk\nload src\n")), 0);
  // The child's result tells the failures apart: 2 when the read itself failed, 1 when the text
  // differs.
  int same = in_other_process([&] {
    SUM_String spec;
    if (view.config_spec(spec) != 0) return 2;
    return std::string(spec.string()) == "select * latest /trunk\nload src\n" ? 0 : 1;
  });
  EXPECT_EQ(same, 0);
}

TEST_F(SumView, RepositoryByTagOrByAPathInACopyArea) {
  SUM_Vob by_tag, by_path, by_oid;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("/src", 0, by_tag), 0);
  // No such file is made here: the first folder below the root, "src", is enough to pick the
  // repository.
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag((root_ + "/src/lib/a.c").c_str(), 1, by_path), 0);
  EXPECT_EQ(by_tag.handle(), by_path.handle());
  tbs_oid_t replica;
  ASSERT_EQ(by_tag.replica_oid(replica), 0);
  ASSERT_EQ(SUM_Vob::construct_from_oid(replica, 1, by_oid), 0);
  SUM_String tag;
  ASSERT_EQ(by_oid.tag(tag), 0);
  EXPECT_STREQ(tag.string(), "\\src");
  bool pvob = true;
  ASSERT_EQ(by_oid.is_sum_pvob(&pvob), 0);
  EXPECT_FALSE(pvob);
  EXPECT_EQ(SUM_Vob::construct_from_pname_or_tag((root_ + "/other/x").c_str(), 0, by_path), 1002);
  // Closes the handle by_tag still holds; a SUM_Vob does not keep its repository open.
  vob_ob_close_idle();
  EXPECT_EQ(by_tag.tag(tag), 1072) << "a closed handle is refused, never used";
}

}  // namespace
}  // namespace vcstore
