// The facade's comparison and merge methods over a copy of the sample site, in bob's view bob_base:
// "sample/src/hello.c" has /trunk/0 (empty) to /trunk/3, /trunk/dev/1 from /trunk/1, merged into /trunk/3.
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqw_sample_site_test_support.h"
#include "platform/vcstore/vob_ob.h"
#include "platform/vcstore/vob_obj.h"
#include "platform/vcstore/vob_selector.h"

namespace {

// Gives each test bob's identity, the root of his view and the full path of hello.c, to which
// tests append "^^" and a version id.
class WqwWQaseCompare : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    // The base set-up comes first, because act_as and view_root work on the site it prepares.
    WqwSampleSite::SetUp();
    act_as("bob");
    root_ = view_root("bob_base");
    hello_ = root_ + "/sample/src/hello.c";
  }
  static vob_dbid_t version(const std::string& name) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. A name that does not resolve is reported and gives 0.
    EXPECT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, &vob, &dbid), 0) << name;
    return dbid;
  }
  std::string root_, hello_;
};

// One table drives both methods: a null second path selects find_predecessor. /trunk/dev/1 is its
// own common ancestor with /trunk/3 because it was merged into it, while /trunk/dev/0 has
// /trunk/1, where the branch starts, as its predecessor.
TEST_F(WqwWQaseCompare, AncestorsAndPredecessorsAreVersionExtendedPaths) {
  struct Case {
    const char* first;
    const char* second;  // NULL: the predecessor of the first
    int code;
    const char* answer;  // the version id of the answer, or a text the status holds
  } cases[] = {
      {"/trunk/dev/1", "/trunk/2", 0, "/trunk/1"},
      {"/trunk/dev/1", "/trunk/3", 0, "/trunk/dev/1"},
      {"/trunk/2", nullptr, 0, "/trunk/1"},
      {"/trunk/dev/0", nullptr, 0, "/trunk/1"},
      {"/trunk/0", nullptr, 1001, "There is no predecessor for this version"},
      {"/trunk/9", nullptr, 1002, ""},
  };
  for (const Case& c : cases) {
    char first[1024];
    char second[1024];
    char out[1024];
    std::snprintf(first, sizeof first, "%s^^%s", hello_.c_str(), c.first);
    WCM_Status status;
    // Starts from a failed status, so a case expecting 0 also proves that the methods clear what
    // an earlier call left.
    status.set_status(1001);
    if (c.second != nullptr) {
      std::snprintf(second, sizeof second, "%s^^%s", hello_.c_str(), c.second);
      facade_.find_ancestor(first, second, out, status);
    } else {
      facade_.find_predecessor(first, out, status);
    }
    EXPECT_EQ(status.status(), c.code) << c.first;
    if (c.code == 0) {
      EXPECT_EQ(std::string(out), hello_ + "^^" + c.answer) << c.first;
      EXPECT_STREQ(status.text(), "") << c.first;
    } else {
      EXPECT_NE(std::string(status.text()).find(c.answer), std::string::npos) << status.text();
    }
  }
}

TEST_F(WqwWQaseCompare, DiffReturnsTheLibrarysComparisonAndFailuresNameBothSides) {
  char* output = nullptr;
  WCM_Status status;
  facade_.diff(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/2", false, pool_,
               &output, status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  ASSERT_NE(output, nullptr);
  // rfind with position 0 can match only at the start, so this checks how the output begins.
  EXPECT_EQ(std::string(output).rfind("****************\n", 0), 0u) << output;
  EXPECT_NE(std::string(output).find("2c2\n"), std::string::npos) << output;
  // diff leaves no captured text behind for the next command.
  EXPECT_EQ(facade_.msg_text(WQW_WQase::OUTPUT_ALL, pool_), nullptr);

  // Makes the library's comparison fail with 1001. The empty second path asks for the predecessor,
  // and output, still set from the first call, must come back null.
  setenv("VCSTORE_FAIL", "cmd_diff=1001", 1);
  facade_.diff(root_.c_str(), "sample/src/hello.c^^/trunk/2", "", true, pool_, &output, status);
  EXPECT_EQ(status.status(), 1001);
  EXPECT_EQ(output, nullptr);
  EXPECT_NE(std::string(status.text())
                .find("Unable to compare \"sample/src/hello.c^^/trunk/2\" with \"predecessor\""),
            std::string::npos)
      << status.text();
}

TEST_F(WqwWQaseCompare, SetMergedRecordsTheArrowAloneAndPathsStayInTheView) {
  WCM_Status status;
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/2", "sample/src/hello.c^^/trunk/dev/1", pool_,
                     status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  vob_dbid_t arrow = 0;
  // The arrow is looked up in the vob itself, so the test does not rely on the status alone.
  EXPECT_EQ(
      vob_ver_find_merge(vob, version(hello_ + "^^/trunk/2"), version(hello_ + "^^/trunk/dev/1"), &arrow), 0);
  EXPECT_NE(arrow, 0u);

  // A path climbing out of the view is refused with 1072. The next call reuses that status and
  // must end ok, which shows that a success replaces an old failure.
  facade_.set_merged(root_.c_str(), "../x", "sample/src/hello.c^^/trunk/dev/1", pool_, status);
  EXPECT_EQ(status.status(), 1072);
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/2", pool_,
                     status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  // A forced failure of the merge command must keep its code and name the paths as the client gave
  // them, not as full paths.
  setenv("VCSTORE_FAIL", "cmd_merge=1021", 1);
  facade_.set_merged(root_.c_str(), "sample/src/hello.c^^/trunk/1", "sample/src/hello.c^^/trunk/3", pool_,
                     status);
  EXPECT_EQ(status.status(), 1021);
  EXPECT_NE(
      std::string(status.text()).find("Cannot create merge hyperlink from \"sample/src/hello.c^^/trunk/1\""),
      std::string::npos)
      << status.text();
}

}  // namespace
