// Rebases on a copy of the sample site: alice's stream rebased onto a new recommended baseline of the
// integration stream across three processes of the CGI test program, and the refusals of a start and of a
// resume.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_integration_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_oxa.h"

namespace {

using wqweb_test::Answer;
using wqweb_test::call;
using wqweb_test::CgiRun;
using wqweb_test::names_of;
using wqweb_test::Part;
using wqweb_test::parts_of;
using wqweb_test::RpcMethod;

// Checks rebases by what a caller gets back, meaning the response parts and their order, the
// status code and the text, and by what is left in alice's view. Tests that need real work first
// call new_baseline_and_conflict, which makes admin and alice change the same line of hello.c;
// without it alice's stream is already up to date. The full cycle runs through cgi, one process
// for each request, while most refusals use call with a method pointer. Codes and messages are
// spelled out, so a change to the catalogue or to the status numbers shows up here.
const std::string k_alice = "#include <stdio.h>\nint main(void) { puts(\"hello, alice\"); return 0; }\n";
const std::string k_admin = "#include <stdio.h>\nint main(void) { puts(\"hello, admin\"); return 0; }\n";
// Differs from the other two only in the second line, the one both users changed. It plays the
// part of the user's own resolution of the conflict.
const std::string k_both = "#include <stdio.h>\nint main(void) { puts(\"hello, both\"); return 0; }\n";
// Start and preview must both give exactly this text, down to the final newline, as neither adds a
// line of its own when nothing needs rebasing.
const char k_no_rebase[] =
    "A rebase is not needed: stream \"alice_Sample_dev\" is already updated to the selected "
    "baseline.\n";

// Adds the situations a rebase needs to the shared site. Nothing here runs by itself, so a test
// that skips new_baseline_and_conflict sees a stream with nothing to rebase.
class RebaseSite : public wqweb_test::IntegrationSite {
 protected:
  // Admin's change to hello.c in a new recommended baseline of the integration stream, and alice's
  // overlapping change in her stream.
  void new_baseline_and_conflict() {
    // All steps down to act_as("alice") are admin's. The helper ends with alice as the acting
    // user, and the tests go on from there in her view.
    act_as("admin");
    // Admin's change belongs to an activity of the integration stream.
    const char* names[] = {"greeting_fix"};
    sumcmd_mkactivity_args_t act{};
    act.kind = SUMCMD_MKACTIVITY_KIND;
    act.names = names;
    act.count = 1;
    act.stream = "stream:Sample_Integration@\\samplepvob";
    act.title = "Greeting of the integration";
    // A fatal gtest assertion leaves only the function it stands in and needs a void return type,
    // so a failure here ends the helper but not the test that called it.
    ASSERT_EQ(sumcmd_mkactivity(&act), 0);
    // The activity has to be current in the view before the edit, so that the change is recorded
    // under greeting_fix; the preview test expects that name back.
    sumcmd_setactivity_args_t set{};
    set.kind = SUMCMD_FOLDER_KIND;
    set.view_tag = "Sample_Integration";
    set.activity = "greeting_fix";
    ASSERT_EQ(sumcmd_setactivity(&set), 0);
    edit(file("Sample_Integration"), k_admin);
    const char* components[] = {"component:sample@\\samplepvob"};
    // The baseline comes after the edit, as it has to contain admin's change for the rebase to
    // bring it to alice.
    sumcmd_mkbl_args_t bl{};
    bl.kind = SUMCMD_MKBL_KIND;
    bl.target = "stream:Sample_Integration@\\samplepvob";
    bl.components = components;
    bl.component_count = 1;
    bl.level_code = 2;
    bl.name = "Sample_BL2";
    ASSERT_EQ(sumcmd_mkbl(&bl), 0);
    act_as("alice");
    // The edit leaves no checkout behind; otherwise the starts that follow would be refused, as in
    // CheckoutsInTheViewNeedThePolicy.
    edit(file("alice_Sample_dev"), k_alice);
  }
  // A second view of alice's stream.
  std::string second_view() {
    const std::string path = home_ + "/views/alice_second";
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(make_view("alice_second", path, true, "stream:alice_Sample_dev@\\samplepvob"), 0);
    return path;
  }
  // A count of 0 sends the start to the recommended foundation, which is Sample_BL2 once
  // new_baseline_and_conflict has run.
  std::string start_args() { return "ViewUuid=" + uuid("alice_Sample_dev") + "\nBaselineCount=0\n"; }
};

// Each request runs in a process of its own, so nothing held in memory carries over: resume and
// complete have to find the rebase again from the view's stream.
TEST_F(RebaseSite, ThreeProcessesStartResumeAndCompleteARebaseOntoTheRecommendedBaseline) {
  new_baseline_and_conflict();
  const CgiRun start = cgi("alice", "WQW_WQase::rebase_start_rpc", start_args());
  ASSERT_EQ(start.exit_status, 0) << start.err;
  std::vector<Part> parts = parts_of(start.out);
  // Fatal, because the checks below pick parts by position: 11 is the first merge notification, 16
  // the one for hello.c, 18 the state and 19 the integration activity. A callback that writes one
  // more part shifts them all.
  ASSERT_EQ(names_of(parts),
            std::vector<std::string>(
                {"REBASE_CONFIG_CHANGE",       "REBASE_CHANGESET_SCAN",     "REBASE_CHANGESET_SCAN",
                 "REBASE_COMPONENT_SCAN",      "PREMERGE_SORTED_DIRECTORY", "PREMERGE_SORTED_DIRECTORY",
                 "PREMERGE_SORTED_DIRECTORY",  "PREMERGE_SORTED_FILE",      "PREMERGE_SORTED_FILE",
                 "PREMERGE_SORTED_FILE",       "PREMERGE_SORTED_FILE",      "REBASE_MERGE_NOTIFICATION",
                 "REBASE_MERGE_NOTIFICATION",  "REBASE_MERGE_NOTIFICATION", "REBASE_MERGE_NOTIFICATION",
                 "REBASE_ACTION_NOTIFICATION", "REBASE_MERGE_NOTIFICATION", "REBASE_ACTION_NOTIFICATION",
                 "REBASE_SERVER_STATE",        "IntegrationActivity",       "Status"}))
      << start.out;
  EXPECT_EQ(parts[0].body, "Component \"sample\": baseline \"Sample_BL1\" -> \"Sample_BL2\"");
  EXPECT_EQ(parts[1].body, "Validating change set \"fix_greeting\" - OK");
  EXPECT_EQ(parts[3].body, "Searching component \"sample\"");
  EXPECT_EQ(parts[11].header("Status"), "MERGE_NOT_NEEDED") << "the folders and README are unchanged";
  const Part& merge = parts[16];
  EXPECT_EQ(merge.body, file("alice_Sample_dev"));
  EXPECT_EQ(merge.header("Status"), "NEEDS_MERGE");
  // The rebase has already checked hello.c out in alice's view, and admin's version, trunk/4, is
  // what must be merged into it.
  EXPECT_EQ(merge.header("ToVersion"), file("alice_Sample_dev") + "^^/trunk/alice_Sample_dev/CHECKEDOUT");
  EXPECT_EQ(merge.header("FromVersion"), file("alice_Sample_dev") + "^^/trunk/4");
  EXPECT_EQ(merge.header("Headline"), "Integration activity of alice_Sample_dev");
  // rfind from position 0 can match only at the beginning, so this is a starts-with test and the
  // rest of the state string is left open. The step here is 2; after the resume it is 3.
  EXPECT_EQ(parts[18].body.rfind("rebase;step=2;stream=stream:alice_Sample_dev@\\samplepvob;", 0), 0u)
      << parts[18].body;
  // The part is written only while the rebase's own activity is the current one in the view, so
  // its presence shows that the start switched activities.
  EXPECT_EQ(parts[19].header("ID"), "rebase.alice_Sample_dev");
  EXPECT_EQ(parts[19].header("Headline"), "Integration activity of alice_Sample_dev");
  // A merge left for the user is not an error: the start as a whole succeeds.
  EXPECT_EQ(parts.back().header("Status"), "0");

  // A second start while this one is in progress.
  const Answer again = call(&WQW_WQase::rebase_start_rpc, start_args());
  EXPECT_EQ(again.code, 1001);
  // The cause comes first and the "Unable to start" line second, since the start adds its own
  // message to the one from rebase_prepare. The view appears as its root path here, not as its
  // tag.
  EXPECT_EQ(again.text.rfind("A rebase is in progress for the view \"" + root("alice_Sample_dev") +
                                 "\".  You cannot start a rebase while another rebase is in progress.\n"
                                 "Unable to start rebase for stream \"alice_Sample_dev\": ",
                             0),
            0u)
      << again.text;
  // The check for a running rebase comes before the foundation is validated, so no scan or
  // configuration part gets out.
  EXPECT_EQ(names_of(again.parts), std::vector<std::string>({"Status"}));

  // The user resolves the merge in the view; a second process runs on, a third completes.
  const std::string dev_file = file("alice_Sample_dev");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // merge is recorded.
  std::ofstream(dev_file, std::ios::trunc) << k_both;
  // Records that trunk/4 has been merged into the checkout. This arrow is what lets the resume
  // report hello.c as MERGED rather than ask for the merge again.
  ASSERT_EQ(record_merge(dev_file + "^^/trunk/4", dev_file), 0);
  const std::string args = "ViewUuid=" + uuid("alice_Sample_dev") + "\n";
  const CgiRun resume = cgi("alice", "WQW_WQase::rebase_resume_rpc", args);
  ASSERT_EQ(resume.exit_status, 0) << resume.err;
  parts = parts_of(resume.out);
  // Guards the positions counted from the end below: size() is unsigned, and subtracting 3 from a
  // smaller number would wrap around.
  ASSERT_GE(parts.size(), 4u) << resume.out;
  const Part* merged = nullptr;
  // The order of the resume's parts is not fixed by this test, so the notification for hello.c is
  // looked up by name and body.
  for (const Part& p : parts) {
    if (p.name == "REBASE_MERGE_NOTIFICATION" && p.body == dev_file) merged = &p;
  }
  ASSERT_NE(merged, nullptr) << resume.out;
  EXPECT_EQ(merged->header("Status"), "MERGED") << "merge not needed into a checkout with a merge arrow";
  EXPECT_EQ(merged->header("FromVersion"), dev_file + "^^/trunk/4");
  EXPECT_EQ(parts[parts.size() - 3].body.rfind("rebase;step=3;", 0), 0u) << resume.out;
  EXPECT_EQ(parts[parts.size() - 2].name, "IntegrationActivity");
  const CgiRun complete = cgi("alice", "WQW_WQase::rebase_complete_rpc", args);
  ASSERT_EQ(complete.exit_status, 0) << complete.err;
  parts = parts_of(complete.out);
  ASSERT_EQ(names_of(parts),
            std::vector<std::string>({"REBASE_ACTION_NOTIFICATION", "REBASE_VIEW_UPDATE",
                                      "REBASE_VIEW_RELOAD", "REBASE_SERVER_STATE", "Status"}))
      << complete.out;
  EXPECT_EQ(parts[1].body, "Updating snapshot view");
  EXPECT_EQ(parts[2].header("Status"), "RELOAD_NEEDED");
  EXPECT_EQ(parts[3].body, "rebase;completed");
  // Completing must keep the user's resolution and not bring back either side's text.
  EXPECT_EQ(read(dev_file), k_both);
  // While the rebase ran, its integration activity was the current one. Completing it has to put
  // back the activity alice was working in.
  SUM_View dev_view;
  SUM_Activity current;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_Sample_dev", dev_view), 0);
  ASSERT_EQ(dev_view.current_activity(current), 0);
  SUM_String current_name;
  ASSERT_EQ(current.name(current_name), 0);
  EXPECT_STREQ(current_name.string(), "fix_greeting") << "the view's own activity is current again";
  // The stream now rests on the new baseline: nothing more to rebase.
  const Answer after = call(&WQW_WQase::rebase_start_rpc, start_args());
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.text, k_no_rebase);
  ASSERT_GE(after.parts.size(), 2u);
  EXPECT_EQ(after.parts[after.parts.size() - 2].body, "no_work_todo");
}

TEST_F(RebaseSite, StartAndResumeRefusals) {
  // The code and the part names must match exactly, the text only at its beginning. The table is
  // built inside the test because the arguments need the uuid of a view on the site.
  const struct Case {
    const char* name;
    RpcMethod method;
    std::string rpcargs;
    int code;
    std::string text_start;
    std::vector<std::string> parts;
  } cases[] = {
      {"no rebase needed",
       &WQW_WQase::rebase_start_rpc,
       start_args(),
       0,
       k_no_rebase,
       {"REBASE_CHANGESET_SCAN", "REBASE_CHANGESET_SCAN", "REBASE_SERVER_STATE", "Status"}},
      {"baselines that form no foundation",
       &WQW_WQase::rebase_start_rpc,
       "ViewUuid=" + uuid("alice_Sample_dev") +
           "\nBaselineCount=2\nBaseline=baseline:Sample_BL1@\\samplepvob\nBaseline=baseline:Sample_BL1@"
           "\\samplepvob\n",
       100013,
       "The baselines specified do not represent a valid foundation.\n",
       {"Status"}},
      {"a count beyond the lines",
       &WQW_WQase::rebase_start_rpc,
       "ViewUuid=" + uuid("alice_Sample_dev") + "\nBaselineCount=2000000000\n",
       1001,
       "",
       {"Status"}},
      {"resume with none in progress",
       &WQW_WQase::rebase_resume_rpc,
       "ViewUuid=" + uuid("alice_Sample_dev") + "\n",
       1002,
       "There is no rebase in progress for the view \"alice_Sample_dev\".\n",
       {"Status"}},
      {"complete without arguments",
       &WQW_WQase::rebase_complete_rpc,
       "",
       1001,
       "No arguments specified for \"WQW_WQase\"\n",
       {"Status"}},
  };
  // No case leaves a rebase in progress, so they can share one site and do not depend on their
  // order.
  for (const Case& c : cases) {
    const Answer a = call(c.method, c.rpcargs);
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(a.text.rfind(c.text_start, 0), 0u) << c.name << ": " << a.text;
    // The parts show how far a start got. With nothing to rebase the change sets are still scanned
    // before the comparison finds no difference; baselines that form no foundation fail before
    // validation, so only Status remains.
    EXPECT_EQ(names_of(a.parts), c.parts) << c.name;
    // Only the case without a needed rebase has a state part; the size test keeps the index from
    // wrapping for answers that hold Status alone.
    if (a.parts.size() > 1 && a.parts[a.parts.size() - 2].name == "REBASE_SERVER_STATE") {
      EXPECT_EQ(a.parts[a.parts.size() - 2].body, "no_work_todo") << c.name;
    }
  }
}

TEST_F(RebaseSite, CheckoutsInTheViewNeedThePolicy) {
  new_baseline_and_conflict();
  // The Makefile has no part in the conflict: one checkout anywhere in the view is enough for the
  // refusal.
  ASSERT_EQ(checkout(file("alice_Sample_dev", "src/Makefile")), 0);
  const Answer a = call(&WQW_WQase::rebase_start_rpc, start_args());
  EXPECT_EQ(a.code, 1001);
  EXPECT_EQ(a.text.rfind("There are checkouts in view \"" + root("alice_Sample_dev") +
                             "\" and the project/stream policy does not allow rebase with checkouts.\n",
                         0),
            0u)
      << a.text;
  // The checkouts are looked at before the foundation is worked out, so no scan part is written.
  EXPECT_EQ(names_of(a.parts), std::vector<std::string>({"Status"}));
}

TEST_F(RebaseSite, AnotherViewCannotResumeAndAGoneViewIsUnknown) {
  new_baseline_and_conflict();
  // The view shares alice's stream, so it finds the same rebase although it did not start it.
  const std::string second = second_view();
  const Answer start = call(&WQW_WQase::rebase_start_rpc, start_args());
  ASSERT_EQ(start.code, 0) << start.text;
  const Answer resume = call(&WQW_WQase::rebase_resume_rpc, "ViewUuid=" + uuid("alice_second") + "\n");
  // The rebase is found but belongs to the other view, which gives a different code from the 1002
  // for no rebase at all.
  EXPECT_EQ(resume.code, 1072);
  EXPECT_EQ(resume.text, "The rebase in progress did not originate from view \"alice_second\"\n");
  EXPECT_EQ(names_of(resume.parts), std::vector<std::string>({"Status"})) << "nothing run";

  WQW_WQase facade;
  WCM_MemPool pool;
  WCM_Status status;
  char* tag = nullptr;
  EXPECT_TRUE(facade.rebase_in_progress(second.c_str(), pool, tag, status));
  // Asked through alice_second, yet the tag is that of the view the rebase runs in.
  EXPECT_STREQ(tag, "alice_Sample_dev");
  EXPECT_TRUE(facade.rebase_in_progress(second.c_str(), status));
  // The view the rebase runs in goes (removed by the library itself, which the facade's remove_view refuses).
  facade.remove_view(root("alice_Sample_dev").c_str(), true, pool, status);
  EXPECT_EQ(status.status(), 1001);
  cmd_rmview_args_t rm{};
  rm.kind = CMD_RMVIEW_KIND;
  // rm.root holds only a pointer, so the path needs a named string that lives until the call.
  const std::string gone = root("alice_Sample_dev");
  rm.root = gone.c_str();
  ASSERT_EQ(cmd_rmview(&rm), 0);
  // The rebase belongs to the stream and outlives its view, so the answer stays true while the tag
  // can no longer be found. The status, reset on entry, is 1033 for the warning and not the 1001
  // left by remove_view.
  EXPECT_TRUE(facade.rebase_in_progress(second.c_str(), pool, tag, status));
  EXPECT_STREQ(tag, "<UNKNOWN>");
  EXPECT_EQ(status.status(), 1033);
}

TEST_F(RebaseSite, PreviewNamesTheActivitiesTheNewBaselineBringsAndTheChanges) {
  new_baseline_and_conflict();
  WQW_WQase facade;
  WCM_MemPool pool;
  WCM_Status status;
  char** names = nullptr;
  char** titles = nullptr;
  // Starts at -1 so that the check shows the method wrote the count itself.
  int count = -1;
  facade.rebase_preview(root("alice_Sample_dev").c_str(), pool, names, titles, count, status);
  EXPECT_EQ(status.status(), 0);
  // The status is ok and still carries text: a preview has no response, so the baseline change is
  // reported here.
  EXPECT_STREQ(status.text(), "Component \"sample\": baseline \"Sample_BL1\" -> \"Sample_BL2\"\n");
  ASSERT_EQ(count, 1);
  // Only what the new baseline brings is listed; alice's own fix_greeting is not among it.
  EXPECT_STREQ(names[0], "greeting_fix");
  EXPECT_STREQ(titles[0], "Greeting of the integration");
  EXPECT_FALSE(facade.rebase_in_progress(root("alice_Sample_dev").c_str(), status))
      << "a preview starts nothing";
}

TEST_F(RebaseSite, PreviewWithoutANewBaseline) {
  WQW_WQase facade;
  WCM_MemPool pool;
  WCM_Status status;
  char** names = nullptr;
  char** titles = nullptr;
  int count = -1;
  facade.rebase_preview(root("alice_Sample_dev").c_str(), pool, names, titles, count, status);
  EXPECT_EQ(status.status(), 0);
  EXPECT_STREQ(status.text(), k_no_rebase);
  // With nothing to rebase the count becomes 0 but the status stays ok, unlike a needed rebase
  // without activities, which ends as not found.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);
}

}  // namespace

namespace {

// Cancels while hello.c still waits for its merge, then checks the view, the stream and a fresh
// start, because a cancel has to undo the work in each of them.
TEST_F(RebaseSite, CancelUndoesTheMergesAndKeepsTheFoundation) {
  new_baseline_and_conflict();
  ASSERT_EQ(call(&WQW_WQase::rebase_start_rpc, start_args()).code, 0);
  const Answer cancel = call(&WQW_WQase::rebase_cancel_rpc, "ViewUuid=" + uuid("alice_Sample_dev") + "\n");
  EXPECT_EQ(cancel.code, 0) << cancel.text;
  ASSERT_GE(cancel.parts.size(), 2u);
  EXPECT_EQ(cancel.parts[cancel.parts.size() - 2].body, "rebase;cancelled");
  WQW_WQase facade;
  WCM_Status status;
  EXPECT_FALSE(facade.rebase_in_progress(root("alice_Sample_dev").c_str(), status));
  // The file is back to alice's own version, without admin's change.
  EXPECT_EQ(read(file("alice_Sample_dev")), k_alice);
  // A probe: checking the file out works only if the rebase's own checkout has been removed. It
  // must be undone before the next start, which would otherwise be refused for checkouts in the
  // view.
  EXPECT_EQ(checkout(file("alice_Sample_dev")), 0) << "the rebase's checkout is gone";
  // The stream still rests on the old foundation: the new baseline is still to come.
  ASSERT_EQ(checkin(file("alice_Sample_dev"), CMD_UNCHECKOUT_KIND), 0);
  const Answer again = call(&WQW_WQase::rebase_start_rpc, start_args());
  EXPECT_EQ(again.code, 0) << again.text;
  // Code 0 alone proves little, as a start with nothing to do returns it too. That answer begins
  // with REBASE_CHANGESET_SCAN; a configuration change in first place shows that Sample_BL2 is
  // still to be taken.
  EXPECT_EQ(again.parts[0].name, "REBASE_CONFIG_CHANGE");
}

}  // namespace
