/*
 * Drives cmd_findmerge over the sample area and compares the exact sequence of what it reports.
 * The callback and the message procedures append to one shared list, so the order between
 * candidates, notes, warnings and end marks can be checked as well as their text. A test builds a
 * record with args(), sets its source and calls run(), or uses from_selector() for both steps. The
 * cases cover the kinds of source apart from activities, merges already done, names that fail,
 * checkouts in another view and the forced failure.
 */
#include "platform/vcstore/cmd/cmd_findmerge.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_merge.h"
#include "platform/vcstore/view/area_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// What the command reported, in order: candidates, end-of-element reports and printed messages.
std::vector<std::string>* g_events = nullptr;

// Turns the version ids into text under the site mutex. It returns 1 for a candidate and 0 for an
// end mark, and the tests expect the run to go on after either.
int record_candidate(const char* path, vob_vob_h_t vob, vob_dbid_t to, vob_dbid_t from, vob_dbid_t base,
                     void*, int trivial, void*) {
  if (!vob) {
    g_events->push_back(std::string("end ") + path);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vob);
  g_events->push_back(std::string("candidate ") + path + " to " + version_id(r, to) + " from " +
                      version_id(r, from) + " base " + version_id(r, base) + (trivial ? " trivial" : ""));
  return 1;
}

// `g_events` points to this fixture's list during a test, because record_candidate has no argument
// that could carry the fixture.
class CmdFindmerge : public SampleArea {
 protected:
  void SetUp() override {
    SampleArea::SetUp();
    g_events = &events_;
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_PLAIN] = [](void*, char* text) { g_events->push_back(std::string("note ") + text); };
    procs[IMSG_KIND_WARNING] = [](void*, char* text) { g_events->push_back(std::string("warning ") + text); };
    procs[IMSG_KIND_ERROR] = [](void*, char* text) { g_events->push_back(std::string("error ") + text); };
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, nullptr);
    hello_path_ = file_;
    other_path_ = root_ + "/sample/src/other.c";
  }
  // Clears the failure setting so that it cannot reach the next test, and drops the global pointer
  // before the list it points to is destroyed.
  void TearDown() override {
    unsetenv("VCSTORE_FAIL");
    g_events = nullptr;
    SampleArea::TearDown();
  }

  // The record points into `names_`, which keeps the array alive after the return. The next call
  // overwrites it, so only the latest record may be run.
  cmd_findmerge_args_t args(const std::vector<const char*>& names) {
    names_ = names;
    cmd_findmerge_args_t a{};
    a.kind = CMD_FINDMERGE_KIND;
    a.area = area_;
    a.names = names_.data();
    a.name_count = static_cast<int>(names_.size());
    // Without names the record asks for the view's load scopes.
    a.all = names_.empty() ? 1 : 0;
    a.options = record_;
    a.log_merges = 1;
    a.log_file = "/dev/null";
    a.print_flags = 12;
    a.merge_flags = 5;
    a.callback = record_candidate;
    a.candidate_mode = 2;
    return a;
  }
  // Empties the list first, so a test sees the events of one run only.
  int run(cmd_findmerge_args_t a) {
    events_.clear();
    return cmd_findmerge(&a);
  }
  int from_selector(const char* selector, const std::vector<const char*>& names) {
    cmd_findmerge_args_t a = args(names);
    a.from_selector = selector;
    return run(a);
  }

  std::vector<std::string> events_;
  std::vector<const char*> names_;
  stg_area_t area_ = STG_HEAP_AREA;
  // Zeroed, as the `options` slot expects.
  unsigned char record_[16] = {};
  std::string hello_path_, other_path_;
};

TEST_F(CmdFindmerge, EachSourcePicksItsVersionAndEachCandidateEndsWithANullHandle) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // Labels the dev version, so that the label picks the same version as the branch type does.
    set_label(r, dev1_, make_type(r, kMtypeLabelType, "FIX"));
  }
  const std::string version_path = hello_path_ + "^^/trunk/dev/1";
  // Both versions descend from /trunk/1, and neither contains the other, so the merge is not
  // trivial. One candidate gives three events.
  const std::vector<std::string> hello_from_dev = {
      "candidate " + hello_path_ + " to /trunk/2 from /trunk/dev/1 base /trunk/1",
      "note Needs Merge \"" + hello_path_ + "\" [to /trunk/2 from /trunk/dev/1 base /trunk/1]\n",
      "end " + hello_path_};
  struct Case {
    const char* title;
    std::string selector;
    std::vector<std::string> names;  // relative ones from the copy-area root
  } cases[] = {
      {"a branch type, the whole view", ".../dev/LATEST", {}},
      {"a branch type, a folder", ".../dev/LATEST", {"sample/src"}},
      {"a label", "FIX", {file_}},
      {"a version id, backslashes", "\\trunk\\dev\\1", {root_ + "/sample"}},
      {"a version-extended name", version_path, {root_ + "/sample/src"}},
  };
  // The case without names takes its view from the current folder, and "sample/src" is relative to
  // it.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<const char*> names;
    for (const std::string& n : c.names) names.push_back(n.c_str());
    EXPECT_EQ(from_selector(c.selector.c_str(), names), 0);
    // Comparing the whole list also shows that no other element of the walked folders became a
    // candidate.
    EXPECT_EQ(events_, hello_from_dev);
  }
  // Leaves the copy area, so that later tests do not start inside it.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(CmdFindmerge, AVersionAlreadyMergedIsNoCandidateAndAnAncestorOfToIsTrivial) {
  // /trunk/1 is an ancestor of the /trunk/2 shown, so the base equals "from" and nothing is
  // reported.
  ASSERT_EQ(from_selector("/trunk/1", {hello_path_.c_str()}), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"note No merge candidates were found.\n"});
  long long trunk3 = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // Adds /trunk/3 in the repository alone; the copy area is not reloaded.
    trunk3 = add_text(main_branch(vob_handle_record(vobh_), hello_), "A\nb\nc\nd\ne\nf\n");
  }
  // The copy area still shows /trunk/2, the base of a merge from /trunk/3.
  ASSERT_EQ(from_selector("/trunk/LATEST", {hello_path_.c_str()}), 0);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0], "candidate " + hello_path_ + " to /trunk/2 from /trunk/3 base /trunk/2 trivial");
  // Once the dev version was merged (an arrow alone) it is part of the checkout.
  ASSERT_EQ(checkout(hello_path_), 0);
  const std::string dev = hello_path_ + "^^/trunk/dev/1";
  const char* froms[] = {dev.c_str()};
  cmd_merge_args_t m{};
  m.kind = CMD_MERGE_KIND;
  m.from = froms;
  m.from_count = 1;
  m.to = hello_path_.c_str();
  // Records the merge arrow without touching the file's content, which shows that the arrow and
  // not the text decides.
  m.no_data = 1;
  ASSERT_EQ(cmd_merge(&m), 0);
  // The arrow makes /trunk/dev/1 an ancestor of the checkout, so the base is now "from" itself.
  ASSERT_EQ(from_selector(".../dev/LATEST", {hello_path_.c_str()}), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"note No merge candidates were found.\n"});
  (void)trunk3;
}

TEST_F(CmdFindmerge, NamesThatNameNothingAreErrorsAndTheOthersAreStillWalked) {
  const std::string missing = root_ + "/sample/src/missing.c";
  const std::string private_file = root_ + "/sample/src/notes.txt";
  std::ofstream(private_file) << "mine\n";
  EXPECT_EQ(from_selector(".../dev/LATEST", {missing.c_str(), private_file.c_str(), hello_path_.c_str()}),
            TBS_ST_NOT_FOUND);
  // One error, one warning and the three events of hello.c. The warning leaves the result alone;
  // the missing name sets it.
  ASSERT_EQ(events_.size(), 5u);
  EXPECT_EQ(events_[0],
            "error Unable to access \"" + missing + "\": " + tbs_strerror(TBS_ST_NOT_FOUND) + "\n");
  EXPECT_EQ(events_[1],
            "warning \"" + private_file + "\" is not an element of a repository; it is passed over.\n");
  EXPECT_EQ(events_[4], "end " + hello_path_);
}

TEST_F(CmdFindmerge, DirectoriesOnlyLeaveFilesOutAndAnotherViewsCheckoutIsAWarning) {
  cmd_findmerge_args_t a = args({hello_path_.c_str()});
  a.from_selector = ".../dev/LATEST";
  a.directories_only = 1;
  // The one name is a file, so the filter leaves nothing to report.
  ASSERT_EQ(run(a), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"note No merge candidates were found.\n"});
  const std::string bob_root = home_ + "/views/bob_v";
  ASSERT_EQ(make_view("bob_v", bob_root), 0);
  ws_handle_t area = nullptr;
  ASSERT_EQ(ws_get_handle(bob_root.c_str(), 0, &area), 0);
  // Bob's view has to load the same repository before hello.c can be checked out in it.
  const char* scopes[] = {"sample"};
  ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
  ws_free_handle(area);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    load_copy_area(bob_root);
  }
  ASSERT_EQ(checkout(bob_root + "/sample/src/hello.c"), 0);
  ASSERT_EQ(from_selector(".../dev/LATEST", {hello_path_.c_str()}), 0);
  // Candidate, note, warning, end: the warning comes before the end mark.
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[2], "warning \"" + hello_path_ + "\" is checked out reserved in the view \"bob_v\".\n");
  // From bob's view, which shows hello.c checked out: a checkout is never merged from.
  a = args({hello_path_.c_str()});
  a.from_view = "bob_v";
  // Bob's view shows a checkout, whose negative number makes from_version give 0.
  ASSERT_EQ(run(a), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"note No merge candidates were found.\n"});
}

TEST_F(CmdFindmerge, TheTestAidFailsTheCommandAfterItsReport) {
  // The setting names the failure point and the code it returns, 1038.
  setenv("VCSTORE_FAIL", "cmd_findmerge=1038", 1);
  EXPECT_EQ(from_selector(".../dev/LATEST", {hello_path_.c_str()}), TBS_ST_CHECKOUTS_IN_THE_WAY);
  // The three events stand although the command failed, since the failure comes after the report.
  EXPECT_EQ(events_.size(), 3u);
  // The variable is still set, yet this run succeeds: the setting works once.
  EXPECT_EQ(from_selector(".../dev/LATEST", {hello_path_.c_str()}), 0);
  // args() sets no source, so the record is refused.
  cmd_findmerge_args_t a = args({hello_path_.c_str()});
  EXPECT_EQ(run(a), TBS_ST_INVALID) << "no source";
}

}  // namespace
}  // namespace vcstore
