// Delivers on a copy of the sample site: alice's work delivered to the integration view across three
// processes of the CGI test program, the refusals of a start, cancel with a reset, and the callbacks.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_integration_callbacks.h"
#include "applets/webcm/wqweb/lib/facade/wqw_integration_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"

namespace {

using wqweb_test::Answer;
using wqweb_test::call;
using wqweb_test::CgiRun;
using wqweb_test::names_of;
using wqweb_test::Part;
using wqweb_test::parts_of;
using wqweb_test::RpcMethod;

// Source stream of the delivers, as a selector; args() sends it as DevStream, and the baseline
// test also makes its baseline in this stream.
const char k_dev[] = "stream:alice_Sample_dev@\\samplepvob";
const std::string k_base = "#include <stdio.h>\nint main(void) { puts(\"hello, world!\"); return 0; }\n";
// Differs from k_admin in the puts line alone. Two edits that touch the same line cannot be
// combined by a merge, which is what makes the deliver stop for the user.
const std::string k_alice = "#include <stdio.h>\nint main(void) { puts(\"hello, alice\"); return 0; }\n";
const std::string k_admin = "#include <stdio.h>\nint main(void) { puts(\"hello, admin\"); return 0; }\n";
// Stands for the user's hand-made resolution of the conflict, and serves as a second, later edit
// by alice in the dependent-activities test.
const std::string k_both = "#include <stdio.h>\nint main(void) { puts(\"hello, both\"); return 0; }\n";

// Fixture for delivers from alice's development stream to the integration view. A test makes its
// edits with the helpers, sends requests built on args(), and uses in_progress() to see whether a
// deliver is recorded for the stream. Since gtest builds a fixture object and runs SetUp for each
// test, a deliver started in one test is not carried to the next through members.
class DeliverSite : public wqweb_test::IntegrationSite {
 protected:
  // alice delivers into a view of the integration stream, and a deliver changes its view: only the view's
  // owner or an administrator may run one there. The sample's integration view is made hers.
  void SetUp() override {
    // The base set-up must come first: the UPDATE below changes a row that has to exist already,
    // and with no matching row it would change nothing without an error.
    IntegrationSite::SetUp();
    // Guards the direct use of the site database and is held until SetUp returns.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    storecommon::SqliteStmt(vcstore::site_db().handle(),
                            "UPDATE view SET owner = 'alice' WHERE tag = 'Sample_Integration'")
        .run();
  }
  // The target view and the source stream, one "Name=value" per line. The text ends with a newline
  // so that a test can append further lines directly.
  std::string args() { return "ViewUuid=" + uuid("Sample_Integration") + "\nDevStream=" + k_dev + "\n"; }
  // Alice's change to hello.c and an overlapping one in the integration view.
  void conflicting_changes() {
    // The edit in the integration view is made as admin, so the user is switched for it and then
    // switched back. Leaving out the last act_as would run the rest of the test as admin.
    edit(file("alice_Sample_dev"), k_alice);
    act_as("admin");
    edit(file("Sample_Integration"), k_admin);
    act_as("alice");
  }
  // Asks through alice's development view, that is, from the source side of the deliver. The tag
  // and the flag are dropped here; QueriesBeforeADeliver and the test without a view check them.
  bool in_progress() {
    WQW_WQase facade;
    WCM_MemPool pool;
    WCM_Status status;
    char* tag = nullptr;
    int flag = -1;
    // The status is checked as well, because a failed query could otherwise pass for "no deliver
    // in progress".
    const bool answer = facade.deliver_in_progress(root("alice_Sample_dev").c_str(), pool, tag, flag, status);
    EXPECT_TRUE(status.is_ok()) << status.text();
    return answer;
  }
};

// Each step is a CGI process of its own, so the resume and the completion can rely only on what
// the earlier process recorded in the site, not on objects in memory.
TEST_F(DeliverSite, ThreeProcessesStartResumeAndCompleteADeliverThatStopsOnAConflict) {
  conflicting_changes();
  // The count says how many Activity lines follow, here one.
  const CgiRun start =
      cgi("alice", "WQW_WQase::deliver_start_rpc", args() + "ActivityCount=1\nActivity=fix_greeting\n");
  ASSERT_EQ(start.exit_status, 0) << start.err;
  std::vector<Part> parts = parts_of(start.out);
  // The exact order matters: the checks below pick parts by index, such as 2 for the sorted file,
  // 3 for the comparison, 5 for the merge and 7 for the server state. ASSERT stops the test before
  // a wrong index could be read.
  ASSERT_EQ(names_of(parts),
            std::vector<std::string>({"DELIVER_SEARCHING_ACTIVITIES", "DELIVER_PREPARING_CHANGESETS",
                                      "PREMERGE_SORTED_FILE", "DELIVER_COMPARING_CHANGESETS",
                                      "DELIVER_ACTION_NOTIFICATION", "DELIVER_MERGE_NOTIFICATION",
                                      "DELIVER_ACTION_NOTIFICATION", "DELIVER_SERVER_STATE", "Status"}))
      << start.out;
  const std::string int_file = file("Sample_Integration");
  EXPECT_EQ(parts[2].body, int_file);
  EXPECT_EQ(parts[2].header("ElementVisible"), "1");
  EXPECT_EQ(parts[3].header("Total"), "1");
  // The two edits meet here. From is alice's version 1 on her branch, To is the checkout the
  // deliver made on the trunk, and Base is trunk version 3, from which both differ. The part after
  // "^^" is the version within the file.
  const Part& merge = parts[5];
  EXPECT_EQ(merge.body, int_file);
  EXPECT_EQ(merge.header("Status"), "NEEDS_MERGE");
  EXPECT_EQ(merge.header("Mtype"), "File");
  EXPECT_EQ(merge.header("FromVersion"), int_file + "^^/trunk/alice_Sample_dev/1");
  EXPECT_EQ(merge.header("ToVersion"), int_file + "^^/trunk/CHECKEDOUT");
  EXPECT_EQ(merge.header("BaseVersion"), int_file + "^^/trunk/3");
  EXPECT_EQ(merge.header("MergeType"), "NonTrivial");
  EXPECT_EQ(merge.header("ElementMergeType"), "Auto");
  EXPECT_EQ(merge.header("CheckoutStatus"), "Checked out");
  EXPECT_EQ(merge.header("ID"), "deliver.alice_Sample_dev");
  EXPECT_EQ(merge.header("Headline"), "Integration activity of alice_Sample_dev");
  // Calling rfind with position 0 tests for a prefix, since a match can begin only at 0. Step 2 is
  // the state of a deliver that waits for a merge; the same field reads 3 once nothing is left to
  // merge.
  EXPECT_EQ(parts[7].body.rfind("deliver;step=2;stream=stream:alice_Sample_dev@\\samplepvob;", 0), 0u)
      << parts[7].body;
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(read(int_file), k_admin) << "the overlapping change waits for the user";
  EXPECT_TRUE(in_progress());

  // The user resolves the merge in the view.
  std::ofstream(int_file, std::ios::trunc) << k_both;
  // The temporary stream above is destroyed at the end of its statement, so the resolved text is
  // on disk by now. The recorded merge arrow is what lets the resume report the file as MERGED
  // instead of NEEDS_MERGE.
  ASSERT_EQ(record_merge(int_file + "^^/trunk/alice_Sample_dev/1", int_file), 0);

  // The DeliverReset line is needed even with the value 0; StartRefusals shows that a resume
  // without it fails in the parse.
  const CgiRun resume = cgi("alice", "WQW_WQase::deliver_resume_rpc", args() + "DeliverReset=0\n");
  ASSERT_EQ(resume.exit_status, 0) << resume.err;
  parts = parts_of(resume.out);
  // A resume continues with the recorded work, so the parts for searching activities and preparing
  // change sets do not come again.
  ASSERT_EQ(names_of(parts),
            std::vector<std::string>({"PREMERGE_SORTED_FILE", "DELIVER_COMPARING_CHANGESETS",
                                      "DELIVER_MERGE_NOTIFICATION", "DELIVER_SERVER_STATE", "Status"}))
      << resume.out;
  EXPECT_EQ(parts[2].header("Status"), "MERGED") << "merge not needed into a checkout with a merge arrow";
  EXPECT_EQ(parts[2].header("FromVersion"), int_file + "^^/trunk/alice_Sample_dev/1");
  EXPECT_EQ(parts[2].header("ToVersion"), int_file + "^^/trunk/CHECKEDOUT");
  EXPECT_EQ(parts[2].header("BaseVersion"), "");
  EXPECT_EQ(parts[2].header("MergeType"), "NonTrivial");
  // With the merge recorded, the state moves from step 2 to step 3, and the deliver can be
  // completed.
  EXPECT_EQ(parts[3].body.rfind("deliver;step=3;", 0), 0u) << parts[3].body;

  // Completion checks in the deliver's checkout. Until then the merged text is visible only in the
  // integration view itself.
  const CgiRun complete = cgi("alice", "WQW_WQase::deliver_complete_rpc", args() + "DeliverReset=0\n");
  ASSERT_EQ(complete.exit_status, 0) << complete.err;
  parts = parts_of(complete.out);
  ASSERT_EQ(names_of(parts),
            std::vector<std::string>({"DELIVER_ACTION_NOTIFICATION", "DELIVER_SERVER_STATE", "Status"}))
      << complete.out;
  EXPECT_EQ(parts[1].body, "deliver;completed");
  EXPECT_EQ(parts[2].header("Status"), "0");
  EXPECT_FALSE(in_progress());
  EXPECT_EQ(read(int_file), k_both);
  // A new view of the integration stream selects the delivered version.
  const std::string fresh = home_ + "/views/alice_int";
  // The old view's directory would hold k_both even without a check-in, so a newly loaded view is
  // the real proof that the stream now selects the delivered version.
  ASSERT_EQ(make_loaded_oxa_view("alice_int", fresh, "stream:Sample_Integration@\\samplepvob", "sample"), 0);
  EXPECT_EQ(read(fresh + "/sample/src/hello.c"), k_both);
  // A checkout serves as a probe: it succeeds only when the deliver has left no checkout of its
  // own. The next line undoes the probe.
  EXPECT_EQ(checkout(int_file), 0) << "the deliver's checkout was checked in";
  EXPECT_EQ(checkin(int_file, CMD_UNCHECKOUT_KIND), 0);
  // The delivered work is not offered again.
  const Answer again = call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=0\n");
  // A count of 0 names no activity and asks for whatever is still undelivered. After the
  // completion that is nothing, so the start answers 1001.
  EXPECT_EQ(again.code, 1001);
  EXPECT_EQ(names_of(again.parts), std::vector<std::string>({"DELIVER_SERVER_STATE", "Status"}));
}

TEST_F(DeliverSite, StartRefusals) {
  // Alice has changed nothing on this site, so even the well-formed starts are refused. In the row
  // with a count of 2000000000, one Activity line is present; the next one is missing, reads as an
  // empty name and ends the request, which is why the expected text quotes "".
  const struct Case {
    const char* name;
    // A pointer to the facade's method, so that one loop can run start, resume and cancel rows
    // alike.
    RpcMethod method;
    std::string rpcargs;
    int code;
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"nothing to deliver",
       &WQW_WQase::deliver_start_rpc,
       args() + "ActivityCount=0\n",
       1001,
       "There are no activities to deliver for stream \"alice_Sample_dev\"\n",
       {"DELIVER_SERVER_STATE", "Status"}},
      {"a negative count reads no line",
       &WQW_WQase::deliver_start_rpc,
       args() + "ActivityCount=-4\n",
       1001,
       "There are no activities to deliver for stream \"alice_Sample_dev\"\n",
       {"DELIVER_SERVER_STATE", "Status"}},
      {"a count beyond the lines",
       &WQW_WQase::deliver_start_rpc,
       args() + "ActivityCount=2000000000\nActivity=fix_greeting\n",
       1001,
       "Invalid activity specified \"\"\n",
       {"Status"}},
      {"no target view and no target stream",
       &WQW_WQase::deliver_start_rpc,
       std::string("DevStream=") + k_dev + "\nActivityCount=0\n",
       1001,
       "Unable to determine target stream for selector: \"\"\n",
       {"Status"}},
      {"no source",
       &WQW_WQase::deliver_start_rpc,
       "ViewUuid=" + uuid("Sample_Integration") + "\nActivityCount=0\n",
       1001,
       "Unable to determine source view from uuid: \"\"\n",
       {"Status"}},
      {"the source named by a view of it",
       &WQW_WQase::deliver_start_rpc,
       "ViewUuid=" + uuid("Sample_Integration") + "\nDevViewUuid=" + uuid("alice_Sample_dev") +
           "\nActivityCount=0\n",
       1001,
       "There are no activities to deliver for stream \"alice_Sample_dev\"\n",
       {"DELIVER_SERVER_STATE", "Status"}},
      {"a target view uuid that is none",
       &WQW_WQase::deliver_start_rpc,
       "ViewUuid=not-a-uuid\n",
       1072,
       "",
       {"Status"}},
      {"no arguments",
       &WQW_WQase::deliver_cancel_rpc,
       "",
       1001,
       "No arguments specified for \"WQW_WQase\"\n",
       {"Status"}},
      {"a continued deliver without its reset line fails in the parse",
       &WQW_WQase::deliver_resume_rpc,
       args(),
       1001,
       "",
       {"Status"}},
      {"resume with none in progress",
       &WQW_WQase::deliver_resume_rpc,
       args() + "DeliverReset=0\n",
       1002,
       "Unable to restart the deliver for stream \"alice_Sample_dev\": Not found\n",
       {"Status"}},
  };
  // The rows share one site. That works because no refusal starts a deliver, which the last check
  // of the loop confirms after each row.
  for (const Case& c : cases) {
    const Answer a = call(c.method, c.rpcargs);
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
    EXPECT_EQ(names_of(a.parts), c.parts) << c.name;
    // The state part comes first only in the "nothing to deliver" answers. The other refusals
    // consist of the Status part alone and have no state to check.
    if (!a.parts.empty() && a.parts[0].name == "DELIVER_SERVER_STATE") {
      EXPECT_EQ(a.parts[0].body, "no_work_todo") << c.name;
    }
    EXPECT_FALSE(in_progress()) << c.name << ": nothing started";
  }
}

// Both edits change hello.c, the first under fix_greeting and the second under tidy_docs. The
// later version is built on the earlier one, so tidy_docs cannot be delivered alone.
TEST_F(DeliverSite, DependentActivitiesAreListedByTitle) {
  edit(file("alice_Sample_dev"), k_alice);
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    // The record is read only for its id, which the activity update needs.
    vcstore::ViewRecord v;
    ASSERT_TRUE(vcstore::find_view_by_tag("alice_Sample_dev", v));
    // From here on, edits in alice's view are recorded under tidy_docs. The switch has to come
    // between the two edits, or both versions would belong to one activity.
    vcstore::update_view_activity(v.id, "activity:tidy_docs@\\samplepvob");
  }
  edit(file("alice_Sample_dev"), k_both);
  const Answer a = call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=1\nActivity=tidy_docs\n");
  // The answer has its own code, and the text names the missing activity by its title, "Fix the
  // greeting", not by its name fix_greeting.
  EXPECT_EQ(a.code, 100012);
  EXPECT_EQ(
      a.text,
      "Unable to start deliver -  the following activities dependent upon the currently selected activities "
      "also need to be delivered:\n\n\t\"Fix the greeting\"\n\n");
  EXPECT_EQ(names_of(a.parts), std::vector<std::string>({"Status"}));
  EXPECT_FALSE(in_progress());
}

// Two rounds on one site: in the first the checkout is undone by hand before the cancel, in the
// second the reset has to undo it. Both must end in the same state, and the second start succeeds
// only if the first cancel cleared the recorded deliver.
TEST_F(DeliverSite, CancelResetsTheViewOnlyWhenItHoldsTheCheckouts) {
  conflicting_changes();
  for (bool undo_first : {true, false}) {
    const Answer start = call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=0\n");
    ASSERT_EQ(start.code, 0) << start.text;
    ASSERT_TRUE(in_progress());
    {
      // The integration view must not be removed while a deliver uses it. The refusal is checked
      // in the middle of each round, and the steps after it show that the view is still there.
      WQW_WQase facade;
      WCM_MemPool pool;
      WCM_Status status;
      facade.remove_view(root("Sample_Integration").c_str(), true, pool, status);
      EXPECT_EQ(status.status(), 1001);
      EXPECT_EQ(std::string(status.text()),
                "View \"" + root("Sample_Integration") +
                    "\" has a OXA deliver or rebase operation in progress.\nPlease "
                    "complete or cancel the OXA operation before removing this view.\n");
    }
    // Undone by hand: the first reset answers 0 and nothing is reset.
    if (undo_first) {
      ASSERT_EQ(checkin(file("Sample_Integration"), CMD_UNCHECKOUT_KIND), 0);
    }
    // DeliverReset=1 asks for the view to be put back as well. In the second round this replaces
    // the deliver's checkout, and the admin's checked-in text is read again below.
    const Answer cancel = call(&WQW_WQase::deliver_cancel_rpc, args() + "DeliverReset=1\n");
    EXPECT_EQ(cancel.code, 0) << cancel.text;
    ASSERT_EQ(names_of(cancel.parts).back(), "Status");
    // The server state is the last part before the closing Status, hence size minus 2, however
    // many parts come before it.
    EXPECT_EQ(cancel.parts[cancel.parts.size() - 2].body, "deliver;cancelled");
    EXPECT_FALSE(in_progress());
    EXPECT_EQ(read(file("Sample_Integration")), k_admin);
    EXPECT_EQ(checkout(file("Sample_Integration")), 0) << "no checkout of the deliver is left";
    // Undoes the probing checkout of the line above; left in place, it would be in the way of the
    // next round's start.
    ASSERT_EQ(checkin(file("Sample_Integration"), CMD_UNCHECKOUT_KIND), 0);
  }
}

// The queries are asked before and after a start on the same facade object, so the second answers
// show that the deliver's state is read anew and not remembered from the first call.
TEST_F(DeliverSite, QueriesBeforeADeliver) {
  edit(file("alice_Sample_dev"), k_alice);
  WQW_WQase facade;
  WCM_MemPool pool;
  WCM_Status status;
  char** names = nullptr;
  char** titles = nullptr;
  // Starts at -1, so that a preview which never sets the count cannot pass for an empty one.
  int count = -1;
  // The preview fills two parallel arrays: names[i] and titles[i] describe the same activity, for
  // i below count.
  facade.deliver_preview(root("alice_Sample_dev").c_str(), names, titles, count, pool, status);
  ASSERT_TRUE(status.is_ok()) << status.text();
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "fix_greeting");
  EXPECT_STREQ(titles[0], "Fix the greeting");
  EXPECT_FALSE(facade.deliver_must_post(root("alice_Sample_dev").c_str(), status, ""));
  EXPECT_TRUE(status.is_ok()) << status.text();
  char* tag = nullptr;
  int flag = -1;
  EXPECT_FALSE(facade.deliver_in_progress(root("alice_Sample_dev").c_str(), pool, tag, flag, status));
  // With no deliver the tag is an empty string, not a null pointer; EXPECT_STREQ tells the two
  // apart.
  EXPECT_STREQ(tag, "");
  const Answer start = call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=0\n");
  ASSERT_EQ(start.code, 0) << start.text;
  EXPECT_TRUE(facade.deliver_in_progress(root("alice_Sample_dev").c_str(), pool, tag, flag, status));
  EXPECT_STREQ(tag, "Sample_Integration");
  // Flag 0 goes with a known target view, whose tag is returned above.
  // AStartWithoutAViewWaitsForTheResumeToNameIt shows the other case, flag 1 with an empty tag.
  EXPECT_EQ(flag, 0);
}

// The progress callback names its part after the kind; kinds outside 3-9 have no name of their own.
TEST(DeliverCallbacks, ProgressPartsByKind) {
  // Kinds 3 and 9 are the ends of the named range, and 2 and 10 are their neighbours just outside
  // it.
  const struct {
    int kind;
    const char* part;
  } cases[] = {
      {2, "<Unknown Identifier>"},  {3, "DELIVER_PREPARING_COMPONENTS"}, {6, "DELIVER_EVALUATING_BASELINES"},
      {9, "DELIVER_ZR_ACTS_CHECK"}, {10, "<Unknown Identifier>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    {
      // This scope destroys the response before the output is read, so the text is complete when
      // it is split into parts.
      WCM_MemPool pool;
      WCM_Status status;
      WQW_RpcResponse response(&pool, &status, out, nullptr);
      IntegrationCallbackData data{nullptr, &status, &response, 1};
      // Preset to a value other than 0, so the check below proves that the callback itself stored
      // its success.
      int result = -1;
      wqw_integration::deliver_progress_cb({c.kind, "step", 7, 2, &data}, result);
      EXPECT_EQ(result, 0);
    }
    const std::vector<Part> parts = parts_of(out.str());
    ASSERT_EQ(parts.size(), 2u) << c.kind;
    EXPECT_EQ(parts[0].name, c.part);
    EXPECT_EQ(parts[0].body, "step");
    // The third and fourth fields of the event, 7 and 2, come out as the total and the current
    // position.
    EXPECT_EQ(parts[0].header("Total"), "7");
    EXPECT_EQ(parts[0].header("Current"), "2");
  }
}

}  // namespace

namespace {

// Work of the delivered activity still checked out: the start ends with 1038 and no message unless the
// project's policy 17 lets the deliver go on without it.
TEST_F(DeliverSite, CheckoutsOfTheDeliveredWorkFollowThePolicy) {
  edit(file("alice_Sample_dev"), k_alice);
  // The checkout falls under the same activity as the edit, as alice's view has not changed its
  // activity in between. This is the open work the start refuses to leave behind.
  ASSERT_EQ(checkout(file("alice_Sample_dev", "src/Makefile")), 0);
  const Answer refused =
      call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=1\nActivity=fix_greeting\n");
  EXPECT_EQ(refused.code, 1038);
  EXPECT_EQ(refused.text, "");
  EXPECT_EQ(names_of(refused.parts), std::vector<std::string>({"Status"}));
  EXPECT_FALSE(in_progress());
  {
    // The policy belongs to the project, which is looked up in the project repository by its name.
    // The lock covers both the lookup and the change and is released before the next request.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord pvob;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", pvob));
    vcstore::set_project_policy(pvob, vcstore::find_oxa(pvob, vcstore::kOxaProject, "Sample"),
                                SUM_POLICY_INTEGRATE_WITH_CHECKOUTS, true);
  }
  // The same request as before, so the policy is the only difference between the refusal and the
  // success.
  const Answer started =
      call(&WQW_WQase::deliver_start_rpc, args() + "ActivityCount=1\nActivity=fix_greeting\n");
  EXPECT_EQ(started.code, 0) << started.text;
  EXPECT_EQ(started.parts[started.parts.size() - 2].body.rfind("deliver;step=3;", 0), 0u)
      << "the checked-in work merges alone";
  // Nothing in the integration view conflicts with alice's version, so the start has already
  // merged it there, before any completion.
  EXPECT_EQ(read(file("Sample_Integration")), k_alice);
}

// A baseline-mode deliver takes the baseline's versions and skips the activity checks.
TEST_F(DeliverSite, ABaselineDeliversTheVersionsItSelects) {
  // The edit has to come before the baseline is made, because the deliver takes the versions the
  // baseline holds.
  edit(file("alice_Sample_dev"), k_alice);
  const char* components[] = {"component:sample@\\samplepvob"};
  // The empty braces zero the fields that are not set below.
  sumcmd_mkbl_args_t bl{};
  bl.kind = SUMCMD_MKBL_KIND;
  bl.target = k_dev;
  // The structure holds only a pointer to the array, which must therefore stay alive until
  // sumcmd_mkbl has returned.
  bl.components = components;
  bl.component_count = 1;
  bl.level_code = 2;
  bl.name = "alice_BL1";
  ASSERT_EQ(sumcmd_mkbl(&bl), 0);
  // The same checkout makes the activity-based start fail with 1038 in the test before; here it is
  // made after the baseline, and the start must still succeed.
  ASSERT_EQ(checkout(file("alice_Sample_dev", "src/Makefile")), 0) << "checkouts do not matter here";
  const Answer a =
      call(&WQW_WQase::deliver_start_rpc,
           args() + "ActivityCount=0\nBaselineCount=1\nBaseline=baseline:alice_BL1@\\samplepvob\n");
  EXPECT_EQ(a.code, 0) << a.text;
  // Guards the indexes below: parts 0 and 1 and the state before the closing Status need at least
  // three parts.
  ASSERT_GE(a.parts.size(), 3u);
  EXPECT_EQ(a.parts[0].name, "DELIVER_PREPARING_BASELINES");
  EXPECT_EQ(a.parts[1].name, "DELIVER_EVALUATING_BASELINES");
  EXPECT_EQ(a.parts[a.parts.size() - 2].body.rfind("deliver;step=3;", 0), 0u);
  const Answer done = call(&WQW_WQase::deliver_complete_rpc, args() + "DeliverReset=0\n");
  EXPECT_EQ(done.code, 0) << done.text;
  EXPECT_EQ(read(file("Sample_Integration")), k_alice);
  // Repeats the first request unchanged. Only the completion in between makes the difference
  // between 0 and 1001.
  const Answer again =
      call(&WQW_WQase::deliver_start_rpc,
           args() + "ActivityCount=0\nBaselineCount=1\nBaseline=baseline:alice_BL1@\\samplepvob\n");
  EXPECT_EQ(again.code, 1001) << "the baseline is delivered";
}

}  // namespace

namespace {

// Started with a target stream alone, the deliver is recorded without a view; the resume names the view.
TEST_F(DeliverSite, AStartWithoutAViewWaitsForTheResumeToNameIt) {
  // Only alice has changed the file, so once a view is known the resume can reach step 3 without
  // stopping for a merge.
  edit(file("alice_Sample_dev"), k_alice);
  const Answer start = call(&WQW_WQase::deliver_start_rpc,
                            std::string("DevStream=") + k_dev +
                                "\nActivityCount=0\nIntStream=stream:Sample_Integration@\\samplepvob\n");
  EXPECT_EQ(start.code, 0) << start.text;
  ASSERT_GE(start.parts.size(), 2u);
  const std::string state = start.parts[start.parts.size() - 2].body;
  EXPECT_EQ(state.rfind("deliver;step=1;", 0), 0u) << state;
  // The text "view=" is 5 characters long. A state that ends with it has an empty view field, so
  // the start has recorded that no view is known.
  EXPECT_EQ(state.substr(state.size() - 5), "view=") << state;
  WQW_WQase facade;
  WCM_MemPool pool;
  WCM_Status status;
  char* tag = nullptr;
  int flag = -1;
  EXPECT_TRUE(facade.deliver_in_progress(root("alice_Sample_dev").c_str(), pool, tag, flag, status));
  EXPECT_EQ(flag, 1) << "no view known yet";
  EXPECT_STREQ(tag, "");
  // This request carries the ViewUuid that the start left out, and so gives the recorded deliver
  // its view. The merge, which needs a view to work in, happens only now.
  const Answer resume = call(&WQW_WQase::deliver_resume_rpc, args() + "DeliverReset=0\n");
  EXPECT_EQ(resume.code, 0) << resume.text;
  EXPECT_EQ(resume.parts[resume.parts.size() - 2].body.rfind("deliver;step=3;", 0), 0u);
  EXPECT_EQ(call(&WQW_WQase::deliver_complete_rpc, args() + "DeliverReset=0\n").code, 0);
  EXPECT_EQ(read(file("Sample_Integration")), k_alice);
}

}  // namespace

namespace {

// A callback whose part cannot be written (the client is gone) tells the library so.
TEST(DeliverCallbacks, AFailedWriteIsReportedToTheLibrary) {
  std::ostringstream out;
  // With badbit set, every insertion into the stream fails and writes nothing, as when the
  // receiver has gone away.
  out.setstate(std::ios::badbit);
  WCM_MemPool pool;
  WCM_Status status;
  WQW_RpcResponse response(&pool, &status, out, nullptr);
  IntegrationCallbackData data{nullptr, &status, &response, 1};
  int result = 0;
  wqw_integration::deliver_progress_cb({5, "step", 1, 1, &data}, result);
  EXPECT_EQ(result, 1);
  // This callback gives its answer as the return value, while the progress and list callbacks use
  // an output argument; 1 means failure in both forms.
  EXPECT_EQ(wqw_integration::action_cb({"Merging", &data}), 1);
  SUM_SortedListEvent sorted;
  sorted.user_data = &data;
  // Set back to 0, as it still holds the 1 of the progress callback. The empty list writes no
  // part, so the broken stream goes unnoticed and 0 must remain.
  result = 0;
  wqw_integration::sorted_list_cb(sorted, result);
  EXPECT_EQ(result, 0) << "nothing to write";
}

}  // namespace
