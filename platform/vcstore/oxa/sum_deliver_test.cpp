/*
 * Drives delivers and rebases end to end between two views that sit on different streams of one
 * project. Each test edits the same file through one or both copy areas, then takes an operation
 * through start, prepare, prepare_view, a run and complete or cancel. What happened is checked
 * from several sides: return codes, op_status and op_step, events gathered in a Seen, file text
 * and stored versions. Objects are dropped or rebuilt in another process between steps, so the
 * tests also prove that the recorded state alone carries an operation on. Direct access to
 * repository records happens under site_mutex in short scopes.
 */
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_merge.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Handlers append here through the pointer in user_data, so a Seen must outlive every run whose
// callbacks point at it.
struct Seen {
  std::vector<int> progress, states;
  std::vector<std::string> actions;
  size_t directories = 0, files = 0;
};
void on_progress(const SUM_ProgressEvent& e, int& result) {
  static_cast<Seen*>(e.user_data)->progress.push_back(e.kind);
  result = 0;
}
int on_action(const SUM_ActionEvent& e) {
  static_cast<Seen*>(e.user_data)->actions.push_back(e.text);
  return 0;
}
// The sizes are added up, so a run that sends several sorted lists still ends with one total.
void on_sorted(const SUM_SortedListEvent& e, int& result) {
  static_cast<Seen*>(e.user_data)->directories += e.directories.size();
  static_cast<Seen*>(e.user_data)->files += e.files.size();
  result = 0;
}
// Installed as a plain function, so its Seen arrives through cb.data and not through a wrapper as
// with the other three handlers.
void on_merge(const SUM_MergeEvent& e, int& result, int& write_failed) {
  static_cast<Seen*>(e.user_data)->states.push_back(e.state);
  result = write_failed = 0;
}
// Swallows error output, since the tests provoke refusals on purpose and check them by return
// code.
void ignore_message(void*, char*) {}

// The result keeps the address of seen, not a copy: the caller's Seen has to stay in scope while
// the operation runs.
SUM_DeliverCB callbacks(Seen& seen) {
  SUM_DeliverCB cb;
  cb.progress = SUM_ProgressCB(on_progress, &seen);
  cb.action = SUM_ActionCB(on_action, &seen);
  cb.sorted = SUM_SortedVersionListCB(on_sorted, &seen);
  cb.merge = on_merge;
  cb.data = &seen;
  return cb;
}

// \sample with src/hello.c ("a".."e"); \pvob with the project "Sample", its integration stream and alice's
// stream "alice_dev" with the activity "fix"; the loaded integration view "int_v" and alice's view "dev_v"
// (current activity "fix").
class SumDeliver : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("admin");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    ASSERT_TRUE(make_test_vob("\\pvob", &pvobh_));
    {
      // The scope releases the mutex before the views are loaded below.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      long long src = make_element(r, ensure_model(r), "src", kMtypeDirElement, "admin", "dev", 0775);
      hello_ = make_element(r, src, "hello.c", kMtypeFileElement, "admin", "dev", 0666);
      // The content is stored first because the version records its hash and size.
      StoredContent c = store_content_bytes(r.storage, "a\nb\nc\nd\ne\n");
      // Versions are added from the leaf up: the file, then src listing hello.c, then the root
      // listing src. This file version is /trunk/1, the number the later version checks count
      // from.
      add_version(r, main_branch(r, hello_), c.hash, c.size, {}, 100);
      add_version(r, main_branch(r, src), "", 0, {"hello.c"}, 100);
      add_version(r, main_branch(r, ensure_model(r)), "", 0, {"src"}, 100);
      const VobRecord& p = vob_handle_record(pvobh_);
      component_ = make_component(p, "sample", "\\sample", ensure_model(r));
      project_ = make_project(p, "Sample", ensure_oxa(p), {component_});
      long long initial = find_oxa(p, kOxaBaseline, "sample_INITIAL");
      // BL1 holds one version each of the root, src and hello.c, all as just seeded. The
      // development stream is founded on it, so alice starts from the text a to e.
      bl1_ =
          make_baseline(p, "BL1", component_, 0, "full",
                        {latest_version(r, main_branch(r, ensure_model(r))),
                         latest_version(r, main_branch(r, src)), latest_version(r, main_branch(r, hello_))});
      make_stream(p, "Sample_Integration", project_, 0, true, {initial});
      dev_ = make_stream(p, "alice_dev", project_, 0, false, {bl1_});
      fix_ = make_activity(p, "fix", "Fix the greeting", dev_);
      more_ = make_activity(p, "more", "More greeting", dev_);
    }
    int_root_ = home_ + "/views/int_v";
    dev_root_ = home_ + "/views/dev_v";
    ASSERT_EQ(make_loaded_oxa_view("int_v", int_root_, "stream:Sample_Integration@\\pvob", "sample"), 0);
    // The development view is made as alice, the user who edits in it; the integration view above
    // is made as admin.
    act_as("alice");
    ASSERT_EQ(make_loaded_oxa_view("dev_v", dev_root_, "stream:alice_dev@\\pvob", "sample"), 0);
    act_as("admin");
    // Needed before any edit in dev_v, so that alice's new versions are recorded under fix.
    set_activity("dev_v", "activity:fix@\\pvob");
    // Only the error slot is filled; the other kinds stay null. TearDown removes the redirection
    // before the site goes away.
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_ERROR] = ignore_message;
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, nullptr);
  }
  void TearDown() override {
    imsg_set_redirect_procs(nullptr, 0, nullptr);
    SiteTest::TearDown();
  }

  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
  // the calling test goes on.
  static void set_activity(const char* tag, const std::string& selector) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    ViewRecord v;
    ASSERT_TRUE(find_view_by_tag(tag, v));
    update_view_activity(v.id, selector);
  }
  static int checkout(const std::string& path) { return checkout_path(path); }
  static int checkin(const std::string& path) {
    cmd_checkin_args_t ci{};
    // The remaining arguments stay zero from the braces above; path is borrowed from the caller's
    // string, which outlives the call.
    ci.kind = CMD_CHECKIN_KIND;
    ci.path = path.c_str();
    return cmd_checkin(&ci);
  }
  // A new version of the file through the view's copy area.
  static void edit(const std::string& path, const std::string& text) {
    ASSERT_EQ(checkout(path), 0);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before checkin reads it.
    std::ofstream(path, std::ios::trunc) << text;
    ASSERT_EQ(checkin(path), 0);
  }
  // A file that cannot be opened reads as an empty string, so the comparison in the test fails
  // instead of throwing.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT; after a failure the
  // caller gets whatever the construction left in s.
  static SUM_Stream stream(const char* selector) {
    SUM_Stream s;
    EXPECT_EQ(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, s), 0);
    return s;
  }
  static SUM_View view(const char* tag) {
    SUM_View v;
    EXPECT_EQ(SUM_View::construct_from_tag(tag, v), 0);
    return v;
  }
  std::string dev_file() const { return dev_root_ + "/sample/src/hello.c"; }
  std::string int_file() const { return int_root_ + "/sample/src/hello.c"; }

  // hello_ is an id in \sample, while the ids after it belong to \pvob; an id means nothing
  // without its repository's record or handle.
  vob_vob_h_t vobh_ = nullptr, pvobh_ = nullptr;
  long long hello_ = 0, component_ = 0, project_ = 0, bl1_ = 0, dev_ = 0, fix_ = 0, more_ = 0;
  std::string int_root_, dev_root_;
};

TEST_F(SumDeliver, AConflictStopsTheDeliverAnotherProcessResumesAndAThirdCompletes) {
  act_as("alice");
  edit(dev_file(), "a\nb\nc\nd\nalice\n");
  act_as("admin");
  edit(int_file(), "a\nb\nc\nd\nadmin\n");

  SUM_Deliver d;
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  ASSERT_EQ(d.start(dev), 0);
  EXPECT_EQ(d.op_is_default(), 1);
  ASSERT_EQ(d.prepare(), 0);
  EXPECT_EQ(d.op_status(), SUM_OP_STATUS_OK);
  SUM_ActivityList acts;
  ASSERT_EQ(d.activities(acts), 0);
  ASSERT_EQ(acts.count(), 1);
  // Only fix is listed: more exists on the stream too but has no versions yet.
  EXPECT_EQ(static_cast<long long>(acts.at(0).dbid()), fix_);
  ASSERT_EQ(d.prepare_view(view("int_v")), 0);
  Seen seen;
  // Installed before the run, because do_deliver is what sends the events.
  d.set_callbacks(callbacks(seen));
  // A conflict is not an error: the call returns 0 and only op_step tells a stop (2) from a
  // finished run (3).
  ASSERT_EQ(d.do_deliver(), 0);
  EXPECT_EQ(d.op_step(), 2) << "stopped at the overlapping change";
  EXPECT_EQ(seen.states, std::vector<int>({2}));
  EXPECT_EQ(seen.files, 1u);
  EXPECT_EQ(seen.progress, std::vector<int>({8, 5, 7}));
  // The stopped merge has left the target's text as admin checked it in.
  EXPECT_EQ(read(int_file()), "a\nb\nc\nd\nadmin\n");
  // A second start of the same stream is refused while this one is in progress.
  SUM_Deliver again;
  EXPECT_EQ(again.start(dev), TBS_ST_ERROR);

  // The user resolves the merge in the view and records the arrow.
  std::ofstream(int_file(), std::ios::trunc) << "a\nb\nc\nd\nboth\n";
  // Names the first version on alice's branch, the one her single edit made.
  const std::string from = int_file() + "^^/trunk/alice_dev/1";
  const char* froms[] = {from.c_str()};
  cmd_merge_args_t m{};
  m.kind = CMD_MERGE_KIND;
  m.from = froms;
  m.from_count = 1;
  m.to = int_file().c_str();
  // The resolved text is already in the file, so the command records the arrow without merging
  // data over it.
  m.no_data = 1;
  m.comment_mode = 2;
  const std::string to = int_file();
  m.to = to.c_str();
  ASSERT_EQ(cmd_merge(&m), 0);

  // The lambda captures nothing and returns a different number for each failed check, so the value
  // reported here tells which one: 1 restart, 2 view, 3 run or step, 4 merge states.
  EXPECT_EQ(in_other_process([] {
              act_as("admin");
              SUM_Deliver resumed;
              if (resumed.restart(stream("stream:alice_dev@\\pvob"), 0)) return 1;
              if (!(resumed.op_target_view() == view("int_v"))) return 2;
              Seen seen;
              resumed.set_callbacks(callbacks(seen));
              if (resumed.do_deliver() || resumed.op_step() != 3) return 3;
              // The element now counts as merged through the arrow and is reported with state 1,
              // where the stopped run reported 2.
              return seen.states == std::vector<int>({1}) ? 0 : 4;
            }),
            0);
  // Completes from the record alone, without another do_deliver, since the previous process left
  // it at step 3.
  EXPECT_EQ(in_other_process([] {
              act_as("admin");
              SUM_Deliver last;
              if (last.restart(stream("stream:alice_dev@\\pvob"), 0)) return 1;
              if (last.complete()) return 2;
              SUM_String state;
              last.op_state_string(state);
              return std::string(state.string()) == "deliver;completed" ? 0 : 3;
            }),
            0);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int in_progress = 1;
  ASSERT_EQ(SUM_Deliver::has_deliver_in_progress(dev, in_progress), 0);
  EXPECT_EQ(in_progress, 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    long long latest = latest_version(r, main_branch(r, hello_));
    // The seed is version 1, admin's edit 2, and the merge checked in by complete 3.
    EXPECT_EQ(version_id(r, latest), "/trunk/3");
  }
  EXPECT_EQ(read(int_file()), "a\nb\nc\nd\nboth\n");
  // Starting again works because complete dropped the record; prepare then succeeds, and op_status
  // says that nothing is left.
  SUM_Deliver next;
  ASSERT_EQ(next.start(dev), 0);
  ASSERT_EQ(next.prepare(), 0);
  EXPECT_EQ(next.op_status(), SUM_OP_STATUS_NO_WORK) << "the activity is delivered";
}

// The first deliver is stopped by a conflict and cancelled; the same work is then delivered after
// the target has changed so that nothing overlaps.
TEST_F(SumDeliver, CancelUndoesTheCheckoutsAndACleanDeliverMergesAlone) {
  act_as("alice");
  edit(dev_file(), "a\nb\nc\nd\nalice\n");
  act_as("admin");
  edit(int_file(), "a\nb\nc\nd\nadmin\n");
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  {
    // The scope destroys the deliver object after its conflict, while its record and checkout
    // remain for the calls below.
    SUM_Deliver d;
    ASSERT_EQ(d.start(dev), 0);
    ASSERT_EQ(d.prepare(), 0);
    ASSERT_EQ(d.prepare_view(view("int_v")), 0);
    ASSERT_EQ(d.do_deliver(), 0);
  }
  // Mode 0 only asks, so the record and the checkout are still there for the cancel that follows.
  EXPECT_EQ(SUM_Deliver::reset_deliver_view(dev, view("int_v"), 0), TBS_ST_CHECKOUTS_IN_THE_WAY);
  SUM_Deliver c;
  ASSERT_EQ(c.restart(dev, 1), 0);
  ASSERT_EQ(c.cancel(), 0);
  int in_progress = 1;
  ASSERT_EQ(SUM_Deliver::has_deliver_in_progress(dev, in_progress), 0);
  EXPECT_EQ(in_progress, 0);
  EXPECT_EQ(checkout(int_file()), 0) << "the deliver's checkout is gone";
  std::ofstream(int_file(), std::ios::trunc) << "A\nb\nc\nd\ne\n";
  ASSERT_EQ(checkin(int_file()), 0);

  // Changes that do not overlap merge alone; complete checks them in.
  SUM_Deliver d;
  ASSERT_EQ(d.start(dev), 0);
  ASSERT_EQ(d.prepare(), 0);
  ASSERT_EQ(d.prepare_view(view("int_v")), 0);
  Seen seen;
  d.set_callbacks(callbacks(seen));
  ASSERT_EQ(d.do_deliver(), 0);
  EXPECT_EQ(d.op_step(), 3);
  ASSERT_EQ(d.complete(), 0);
  EXPECT_EQ(read(int_file()), "A\nb\nc\nd\nalice\n");

  // More work in the same activity makes it deliverable again, with only the new version to merge.
  SUM_Deliver nothing;
  ASSERT_EQ(nothing.start(dev), 0);
  ASSERT_EQ(nothing.prepare(), 0);
  EXPECT_EQ(nothing.op_status(), SUM_OP_STATUS_NO_WORK);
  act_as("alice");
  edit(dev_file(), "a\nb\nc\nd\nalice again\n");
  act_as("admin");
  SUM_Deliver more;
  ASSERT_EQ(more.start(dev), 0);
  ASSERT_EQ(more.prepare(), 0);
  EXPECT_EQ(more.op_status(), SUM_OP_STATUS_OK);
  ASSERT_EQ(more.prepare_view(view("int_v")), 0);
  // This run has no callbacks installed, which the operation must accept.
  ASSERT_EQ(more.do_deliver(), 0);
  EXPECT_EQ(more.op_step(), 3);
  ASSERT_EQ(more.complete(), 0);
  EXPECT_EQ(read(int_file()), "A\nb\nc\nd\nalice again\n");
}

// Puts two successive versions of one file into two activities, so that the later activity cannot
// be delivered without the earlier one.
TEST_F(SumDeliver, DependentActivitiesAndCheckoutsInTheWay) {
  act_as("alice");
  edit(dev_file(), "a\nb\nc\nd\nfirst\n");
  // The current activity decides where a checkin is recorded: the version first is in fix, and
  // second, built on it, goes to more.
  set_activity("dev_v", "activity:more@\\pvob");
  edit(dev_file(), "a\nb\nc\nd\nsecond\n");
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  SUM_Deliver d;
  ASSERT_EQ(d.start(dev), 0);
  ASSERT_EQ(d.prepare(), 0);
  SUM_ActivityList selected, dependents;
  // Only more is selected, so fix has to come back as a dependent.
  selected.append(SUM_Activity(pvobh_, static_cast<vob_dbid_t>(more_)));
  ASSERT_EQ(d.prepare_acts(selected, dependents), 0);
  ASSERT_EQ(dependents.count(), 1);
  EXPECT_EQ(static_cast<long long>(dependents.at(0).dbid()), fix_);

  // Work of the delivered activity still checked out: refused unless the project's policy allows it.
  ASSERT_EQ(checkout(dev_file()), 0);
  SUM_ActivityList with, unused;
  EXPECT_EQ(d.check_acts_wcos_policy(0, with, unused), TBS_ST_CHECKOUTS_IN_THE_WAY);
  EXPECT_EQ(d.op_status(), SUM_OP_STATUS_DEVSTREAM_CKOUTS);
  EXPECT_EQ(with.count(), 1);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // The same prepared deliver is checked again without another prepare, so the policy is read at
    // the time of the check.
    set_project_policy(vob_handle_record(pvobh_), project_, SUM_POLICY_INTEGRATE_WITH_CHECKOUTS, true);
  }
  // The return code is the same under both policies; only op_status separates a refusal (44) from
  // checkouts that may stay behind (79).
  EXPECT_EQ(d.check_acts_wcos_policy(0, with, unused), TBS_ST_CHECKOUTS_IN_THE_WAY);
  EXPECT_EQ(d.op_status(), SUM_OP_STATUS_ACTS_CKOUTS);
}

TEST_F(SumDeliver, ARebaseMergesTheNewFoundationIntoTheDevelopmentView) {
  act_as("alice");
  edit(dev_file(), "a\nb\nc\nd\nalice\n");
  act_as("admin");
  edit(int_file(), "A\nb\nc\nd\ne\n");
  long long bl2 = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    const VobRecord& p = vob_handle_record(pvobh_);
    long long src = element_by_path(r, "src");
    // Lists the same three elements as BL1, but hello.c at the version admin just checked in. That
    // one version is all the rebase has to bring in.
    bl2 = make_baseline(p, "BL2", component_, 0, "full",
                        {latest_version(r, main_branch(r, ensure_model(r))),
                         latest_version(r, main_branch(r, src)), latest_version(r, main_branch(r, hello_))});
    long long integration = find_oxa(p, kOxaStream, "Sample_Integration");
    // The recommended baselines of the integration stream are what sum_rec_foundation turns into
    // the proposed foundation below.
    set_recommended(p, integration, {bl2});
  }
  act_as("alice");
  SUM_Stream dev = stream("stream:alice_dev@\\pvob");
  SUM_Stream from;
  ASSERT_EQ(sum_rebase_stream(dev, from), 0);
  SUM_Foundation foundation;
  ASSERT_EQ(sum_rec_foundation(from, foundation), 0);
  ASSERT_EQ(foundation.diagnose_conflicts(), 0);
  // The callback lambdas capture nothing and reach this struct through user_data, so it is
  // declared ahead of them and outlives the validation.
  struct Changes {
    std::vector<std::string> texts;
    std::vector<int> states;
  } changes;
  SUM_NewConfigCBs cbs;
  cbs.config_change = ConfigChangeCB(
      [](const SUM_ConfigChangeEvent& e) {
        static_cast<Changes*>(e.user_data)->texts.push_back(e.change->text().string());
        return 0;
      },
      [](const SUM_CheckCsetsEvent& e) {
        static_cast<Changes*>(e.user_data)->states.push_back(e.state);
        return 0;
      },
      &changes);
  SUM_NewConfig* config = SUM_NewConfig::validate_config_change(dev, foundation, cbs);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(changes.texts, std::vector<std::string>({"Component \"sample\": baseline \"BL1\" -> \"BL2\""}));
  EXPECT_EQ(changes.states, std::vector<int>({0, 0}));
  int valid = 1, different = 0;
  ASSERT_EQ(config->is_valid(valid), 0);
  EXPECT_EQ(valid, 1);
  ASSERT_EQ(config->is_different(different), 0);
  EXPECT_EQ(different, 1);
  // Takes over config, which must not be deleted here; the unique_ptr owns the rebase in turn.
  std::unique_ptr<SUM_Rebase> rebase(SUM_Rebase::start_new_rebase(config));
  ASSERT_NE(rebase, nullptr);
  ASSERT_EQ(rebase->prepare_view(view("dev_v")), 0);
  ASSERT_EQ(rebase->do_rebase(), 0);
  EXPECT_EQ(rebase->op_step(), 3);
  EXPECT_EQ(read(dev_file()), "A\nb\nc\nd\nalice\n");
  int flag = 0;
  ASSERT_EQ(SUM_Rebase::has_rebase_in_progress(dev, flag), 0);
  EXPECT_EQ(flag, 1);
  // During the rebase the view's current activity is the one the operation made, no longer fix, so
  // its checkouts are kept apart from alice's work.
  SUM_Activity current;
  ASSERT_EQ(view("dev_v").current_activity(current), 0);
  int is_integration = 0, of_this = 0;
  ASSERT_EQ(rebase->is_integration_activity(current, is_integration, of_this), 0);
  EXPECT_EQ(is_integration, 1);
  EXPECT_EQ(of_this, 1);
  // Destroying the object does not end the rebase; the lookup below finds it again by its record.
  rebase.reset();

  SUM_Rebase* found = nullptr;
  ASSERT_EQ(SUM_Rebase::rebase_in_progress(dev, found, 1), 0);
  std::unique_ptr<SUM_Rebase> resumed(found);
  // int_v is a valid view, but not the one recorded for this rebase.
  EXPECT_EQ(resumed->verify_view_is_rip_view(view("int_v")), TBS_ST_INVALID);
  ASSERT_EQ(resumed->verify_view_is_rip_view(view("dev_v")), 0);
  ASSERT_EQ(resumed->prepare_view(view("dev_v")), 0);
  ASSERT_EQ(resumed->complete(), 0);
  SUM_BaselineList now;
  // The foundation moves from BL1 to BL2 when the rebase completes.
  ASSERT_EQ(dev.foundation_baselines(now), 0);
  ASSERT_EQ(now.count(), 1);
  EXPECT_EQ(static_cast<long long>(now.at(0).dbid()), bl2);
  EXPECT_EQ(read(dev_file()), "A\nb\nc\nd\nalice\n");
  ASSERT_EQ(SUM_Rebase::has_rebase_in_progress(dev, flag), 0);
  EXPECT_EQ(flag, 0);
}

// An empty list is refused as well; after that, the same baseline given twice stands for two
// baselines of one component.
TEST_F(SumDeliver, FoundationsRefuseTwoBaselinesOfOneComponent) {
  SUM_BaselineList list;
  SUM_Foundation f;
  EXPECT_EQ(SUM_Foundation::construct_from_baselines(list, f), TBS_ST_INVALID);
  list.append(SUM_Baseline(pvobh_, static_cast<vob_dbid_t>(bl1_)));
  list.append(SUM_Baseline(pvobh_, static_cast<vob_dbid_t>(bl1_)));
  EXPECT_EQ(SUM_Foundation::construct_from_baselines(list, f), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore
