/*
 * Tests cmd_merge on one small element with a trunk and a "dev" branch whose changes lie on
 * different lines. The fixture builds the repository, loads a view of it and captures error
 * messages; the tests then check out, merge and look at both the file's text and the merge arrows
 * recorded between versions. They cover a merge of two changed sides, refusals, a trivial merge
 * and an arrow drawn without touching contents.
 */
#include "platform/vcstore/cmd_merge.h"

#include "platform/vcstore/cmd_checkout.h"
#include "platform/vcstore/content_store.h"
#include "platform/vcstore/imsg.h"
#include "platform/vcstore/site_test_support.h"
#include "platform/vcstore/tbs_status.h"
#include "platform/vcstore/vob_handle.h"
#include "platform/vcstore/vob_model.h"
#include "platform/vcstore/vob_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Global because the message callback is a plain function pointer. SetUp empties it for each test,
// and a test that counts messages clears it again just before the call it looks at.
std::vector<std::string> g_errors;
void keep_error(void*, char* text) { g_errors.push_back(text); }

// "\sample" with "src/hello.c": /trunk/1 the base, /trunk/2 changed at the top, /trunk/dev/1 (from the base)
// changed at the bottom, loaded in alice's view (the latest of /trunk).
class CmdMerge : public SiteTest {
 protected:
  // The order matters: the versions must exist before the view loads them, and the message capture
  // comes last so that set-up messages are not collected.
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    {
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      src_ = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
      hello_ = make_element(r, src_, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
      other_ = make_element(r, src_, "other.c", kMtypeFileElement, "alice", "dev", 0664);
      long long trunk = main_branch(r, hello_);
      long long base = add_text(trunk, "a\nb\nc\nd\ne\n");
      add_text(trunk, "A\nb\nc\nd\ne\n");
      long long dev = make_branch(r, base, make_type(r, kMtypeBranchType, "dev"));
      dev1_ = add_text(dev, "a\nb\nc\nd\nE\n");
    }
    root_ = home_ + "/views/alice_v";
    ASSERT_EQ(make_view("alice_v", root_), 0);
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    const char* scopes[] = {"sample"};
    ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
    ws_free_handle(area);
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(root_);
    file_ = root_ + "/sample/src/hello.c";
    g_errors.clear();
    // Zero-filled, so only the error kind gets a callback.
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_ERROR] = keep_error;
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, nullptr);
  }
  void TearDown() override {
    // Takes the capture out again, so that messages after this test no longer land in g_errors.
    imsg_set_redirect_procs(nullptr, 0, nullptr);
    SiteTest::TearDown();
  }

  // Adds a version holding `text` to the branch. It takes no lock itself, as SetUp calls it while
  // holding the site mutex.
  long long add_text(long long branch, const std::string& text) {
    const VobRecord& r = vob_handle_record(vobh_);
    StoredContent c = store_content_bytes(r.storage, text);
    return add_version(r, branch, c.hash, c.size, {}, 100);
  }
  int checkout(const std::string& path) {
    cmd_checkout_args_t co{};
    co.kind = CMD_CHECKOUT_KIND;
    co.path = path.c_str();
    co.reserved = 1;
    co.no_callback = 1;
    return cmd_checkout(&co);
  }
  // Runs an automatic merge of one version into `to`. Without `base` the command has to find the
  // common base itself.
  int merge(const std::string& from, const std::string& to, bool no_data = false, bool trivial = false,
            const char* base = nullptr) {
    const char* froms[] = {from.c_str()};
    cmd_merge_args_t m{};
    m.kind = CMD_MERGE_KIND;
    m.from = froms;
    m.from_count = 1;
    m.to = to.c_str();
    m.base = base;
    m.trivial = trivial ? 1 : 0;
    m.no_data = no_data ? 1 : 0;
    m.comment_mode = 2;
    m.option = CMD_MERGE_OPTION_AUTOMATIC;
    return cmd_merge(&m);
  }
  // A file that cannot be opened reads as an empty string, not as an error.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Takes the site mutex itself, so tests can call it without a hold; the mutex is recursive, so a
  // caller that has it may call too.
  std::vector<HyperlinkRow> arrows_from(long long version) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return hyperlinks_of(vob_handle_record(vobh_), version, 1);
  }

  vob_vob_h_t vobh_ = nullptr;
  long long src_ = 0, hello_ = 0, other_ = 0, dev1_ = 0;
  std::string root_, file_;
};

TEST_F(CmdMerge, ChangesOfBothSidesMeetInTheCheckoutAndTheArrowFollowsTheCheckin) {
  ASSERT_EQ(checkout(file_), 0);
  ASSERT_EQ(merge(file_ + "^^/trunk/dev/1", file_), 0);
  EXPECT_EQ(read(file_), "A\nb\nc\nd\nE\n");
  std::vector<HyperlinkRow> arrows = arrows_from(dev1_);
  // The arrow is there as soon as the merge is done, while its target is still a checkout.
  ASSERT_EQ(arrows.size(), 1u);
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = file_.c_str();
  ASSERT_EQ(cmd_checkin(&ci), 0);
  arrows = arrows_from(dev1_);
  // Still one arrow: the check-in moves its end to the new version and neither drops nor doubles
  // it.
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].to, static_cast<long long>(ci.version));
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // The merged version now descends from the dev version: that is their closest common ancestor.
  EXPECT_EQ(common_ancestor(vob_handle_record(vobh_), dev1_, ci.version), dev1_);
}

TEST_F(CmdMerge, RefusalsLeaveTheFileAsItWas) {
  // Not a checkout.
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_), TBS_ST_ERROR);
  ASSERT_EQ(checkout(file_), 0);
  std::ofstream(file_, std::ios::trunc) << "a\nb\nc\nd\nX\n";
  // Both sides changed the last line.
  g_errors.clear();
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_), TBS_ST_ERROR);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("overlap at line 5"), std::string::npos) << g_errors[0];
  // Only a trivial merge asked for.
  std::ofstream(file_, std::ios::trunc) << "A\nb\nc\nd\ne\n";
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_, false, true), TBS_ST_ERROR);
  EXPECT_EQ(read(file_), "A\nb\nc\nd\ne\n");
  // Another element's version.
  EXPECT_EQ(merge(root_ + "/sample/src/other.c^^/trunk/0", file_), TBS_ST_INVALID);
  // The refused merges from dev1_ must leave no arrow either, not just the text unchanged.
  EXPECT_TRUE(arrows_from(dev1_).empty());
}

TEST_F(CmdMerge, ATrivialMergeCopiesAndAnArrowAloneLeavesTheContents) {
  ASSERT_EQ(checkout(file_), 0);
  // Against the base /trunk/2 the checkout is unchanged: the result is the "from" version itself.
  ASSERT_EQ(merge(file_ + "^^/trunk/dev/1", file_, false, true, (file_ + "^^/trunk/2").c_str()), 0);
  EXPECT_EQ(read(file_), "a\nb\nc\nd\nE\n");
  // An arrow alone needs no checkout and changes no file.
  std::string other = root_ + "/sample/src/other.c";
  std::string before = read(other);
  // Both ends are checked-in versions given by extended paths, which only works because no data is
  // asked for.
  ASSERT_EQ(merge(file_ + "^^/trunk/1", file_ + "^^/trunk/2", true), 0);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  long long trunk1 = version_by_id(r, hello_, "/trunk/1");
  std::vector<HyperlinkRow> arrows = hyperlinks_of(r, trunk1, 1);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].to, version_by_id(r, hello_, "/trunk/2"));
  EXPECT_EQ(read(other), before);
}

}  // namespace
}  // namespace vcstore
