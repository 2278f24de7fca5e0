// Common activities over the sample sites: record selectors and their parse, the bound activity and record,
// equivalence, the suspension test and the text helpers.
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_change_set.h"
#include "platform/vcstore/site/marlo_ad_session.h"

namespace {

using wqweb_test::text_or_null;

// Answers the log-on in place of a person: it fills in the credential and reports 0 through
// result. The last part of ChangeRequestActivityInformation takes this callback away and then gets
// 1006.
void answer_alice(CMarlo_AD_ZRLoginCB& callback, int& result) {
  callback.GetCredential().SetUserName("alice");
  callback.GetCredential().SetPassword("sample-alice");
  result = 0;
}

// The sample sites with the change-request sample beside them, alice answering log-ons; a project "Bound"
// enabled for change requests whose activity "bound_work" is bound to DEFCT00000001.
class WqwCommonActivity : public wqweb_test::WqwSampleSite {
 protected:
  // The base SetUp comes first because home_ is used right after it. The change-request databases
  // are copied under home_, so a binding made by a test goes to the copy and not to the shared
  // sample.
  void SetUp() override {
    WqwSampleSite::SetUp();
    const std::string zr_home = home_ + "/zrstore";
    std::filesystem::create_directories(zr_home);
    for (const auto& entry : std::filesystem::directory_iterator(ZRSTORE_SAMPLE_HOME)) {
      // Only .zrdb files are databases to copy; anything else beside them is passed over.
      if (entry.path().extension() == ".zrdb") {
        std::filesystem::copy_file(entry.path(), zr_home + "/" + entry.path().filename().string());
      }
    }
    setenv("ZRSTORE_HOME", zr_home.c_str(), 1);
    // The credential cache and the callbacks are static, so they outlive a test. Clearing the
    // cache before alice's callback is installed keeps an earlier log-on from being reused here.
    CMarlo_AdSession::ClearCachedCredentials();
    CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB(answer_alice, nullptr));
  }
  // Undoes SetUp in reverse. The callbacks, the cache and the environment variable belong to the
  // whole process and would otherwise reach the next test.
  void TearDown() override {
    CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB());
    CMarlo_AdSession::ClearCachedCredentials();
    unsetenv("ZRSTORE_HOME");
    WqwSampleSite::TearDown();
  }
  // A project of that change-request status with an integration stream and the activity "bound_work" bound
  // to DEFCT00000001.
  SUM_Activity make_bound_project(const char* name, int zr_status) {
    // The project, stream and activity are made as admin. The helper switches to alice before it
    // returns, so whatever follows a call runs as alice.
    act_as("admin");
    // The names all grow from the one argument: "Bound" gives project:Bound, stream:Bound_Int and
    // activity:Bound_work, each in \samplepvob. Two calls in one test therefore need different
    // names.
    const std::string project = std::string("project:") + name + "@\\samplepvob";
    const std::string stream = std::string("stream:") + name + "_Int@\\samplepvob";
    // The argument structs hold bare pointers, so the strings and arrays they point to are locals
    // that stay alive until the calls are done.
    const char* project_names[] = {project.c_str()};
    const char* components[] = {"component:sample@\\samplepvob"};
    sumcmd_mkproject_args_t p = {};
    p.kind = SUMCMD_MKPROJECT_KIND;
    p.area = pool_.get_area();
    p.names = project_names;
    p.count = 1;
    p.parent = "folder:Products@\\samplepvob";
    p.components = components;
    p.component_count = 1;
    // The tests pass 2 for a project enabled for change requests and 1 for one whose access is
    // suspended.
    p.zr_status = zr_status;
    // EXPECT is used throughout this helper because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    EXPECT_EQ(sumcmd_mkproject(&p), 0);
    const char* stream_names[] = {stream.c_str()};
    const char* baselines[] = {"baseline:sample_INITIAL@\\samplepvob"};
    sumcmd_mkstream_args_t s = {};
    s.kind = SUMCMD_MKSTREAM_KIND;
    s.area = pool_.get_area();
    s.names = stream_names;
    s.count = 1;
    // Each step names the object made before it: the stream its project, the activity its stream.
    // The order of the three calls cannot change.
    s.project = project.c_str();
    s.integration = 1;
    s.baselines = baselines;
    s.baseline_count = 1;
    EXPECT_EQ(sumcmd_mkstream(&s), 0);
    const std::string activity = std::string("activity:") + name + "_work@\\samplepvob";
    const char* activity_names[] = {activity.c_str()};
    sumcmd_mkactivity_args_t a = {};
    a.kind = SUMCMD_MKACTIVITY_KIND;
    a.area = pool_.get_area();
    a.names = activity_names;
    a.count = 1;
    a.stream = stream.c_str();
    a.title = "Bound work";
    EXPECT_EQ(sumcmd_mkactivity(&a), 0);
    SUM_Activity out;
    EXPECT_EQ(SUM_Activity::construct_from_selector(activity.c_str(), SUM_Vob(), 1, out), 0);
    // Binding comes last because it needs the activity object looked up from the selector just
    // created.
    EXPECT_EQ(CMarlo_CA_GetInfo::BindZREntityToActivity(record_, out), 0);
    act_as("alice");
    return out;
  }

  // The two members spell the same record. The database set left out here shows up as the empty
  // "dbset=" in the selector, and the round-trip test relies on the two matching.
  const SUM_ZREntityID record_{"DEFCT00000001", "Defect", "DEFCT"};
  const char* const record_selector_ = "<id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=>";
};

TEST_F(WqwCommonActivity, RecordSelectorsRoundTripAndBadOnesAreRefused) {
  WQW_CommonActivity parsed;
  ASSERT_EQ(WQW_CommonActivity::construct_from_selector(record_selector_, parsed, nullptr), 0);
  EXPECT_EQ(parsed.kind(), WQW_CommonActivity::KIND_ZR_ENTITY);
  SUM_String text;
  EXPECT_EQ(parsed.selector(text), 0);
  EXPECT_STREQ(text.string(), record_selector_);
  EXPECT_EQ(parsed.name(text), 0);
  EXPECT_STREQ(text.string(), "DEFCT00000001");
  // Comparing with a record built directly covers the fields that kind() and name() do not show.
  EXPECT_TRUE(parsed == WQW_CommonActivity(record_, nullptr));

  WQW_CommonActivity lone;
  ASSERT_EQ(
      WQW_CommonActivity::construct_from_selector("<id=X1;type=Task;userdb=DB1;dbset=SET", lone, nullptr), 0)
      << "a lone leading \"<\" still parses";
  // All four fields are filled here, so the last one, "SET", must survive although no ">" ends it.
  EXPECT_TRUE(lone == WQW_CommonActivity(SUM_ZREntityID("X1", "Task", "DB1", "SET"), nullptr));

  // One fault each: a fifth field, a wrong key in third place, no opening "<", and a third key
  // without "=" and with no fourth field after it.
  const char* bad[] = {
      "<id=X1;type=Task;userdb=DB1;dbset=;more=1>",
      "<id=X1;type=Task;name=DB1;dbset=>",
      "id=X1;type=Task;userdb=DB1;dbset=",
      "<id=X1;type=Task;userdb>",
  };
  for (const char* selector : bad) {
    // Messages are cleared on each pass so that the exact comparison below sees only the text for
    // this selector.
    facade_.clear_msg_text();
    // The result starts as a real record, not a null one, so that a failed parse which reset it
    // would be noticed.
    WQW_CommonActivity out(record_, nullptr);
    EXPECT_EQ(WQW_CommonActivity::construct_from_selector(selector, out, nullptr), 1072) << selector;
    EXPECT_EQ(out.kind(), WQW_CommonActivity::KIND_ZR_ENTITY) << "a failure leaves the result as it was";
    EXPECT_EQ(text_or_null(facade_.msg_text(WQW_WQase::OUTPUT_ERROR, pool_)),
              std::string("Invalid Zelvor entity selector: \"") + selector + "\".\n");
  }
  // An empty selector is not an error. Unlike a bad one it replaces the earlier record, leaving a
  // null common activity.
  WQW_CommonActivity empty(record_, nullptr);
  EXPECT_EQ(WQW_CommonActivity::construct_from_selector("", empty, nullptr), 0);
  EXPECT_TRUE(empty.is_null());
  EXPECT_TRUE(empty == WQW_CommonActivity()) << "two null common activities are equal";
}

TEST_F(WqwCommonActivity, AnActivityAndItsBoundRecordAreEquivalent) {
  // Status 2 enables the project for change requests, which the equivalence of activity and record
  // depends on; the next test shows the case without it.
  const SUM_Activity activity = make_bound_project("Bound", 2);
  WQW_CommonActivity by_activity(activity, nullptr);
  WQW_CommonActivity by_record(record_, nullptr);
  bool equivalent = false;
  // Both directions are tried, since the comparison starts once from the activity and once from
  // the record.
  EXPECT_EQ(by_activity.is_equivalent_to(by_record, equivalent), 0);
  EXPECT_TRUE(equivalent);
  EXPECT_EQ(by_record.is_equivalent_to(by_activity, equivalent), 0);
  EXPECT_TRUE(equivalent);
  int bound = 0;
  EXPECT_EQ(by_activity.is_bound(bound), 0);
  EXPECT_EQ(bound, 1);
  SUM_Activity found;
  EXPECT_EQ(by_record.oxa_activity(found), 0);
  EXPECT_TRUE(found == activity) << "the record leads back to its activity";
  // Asked for its repository object, the record answers with the bound activity's dbid, so both
  // forms lead to one object.
  WQW_WQase::VobObjectInfo info;
  EXPECT_EQ(by_record.get_vob_object(info), 0);
  EXPECT_EQ(info.dbid, activity.dbid());
  // A null common activity compared with a record is a successful call with the answer false. The
  // flag still holds true from the call above, so the false must have been written by this one.
  WQW_CommonActivity null_one;
  EXPECT_EQ(null_one.is_equivalent_to(by_record, equivalent), 0);
  EXPECT_FALSE(equivalent);
  // An activity's selector must parse back to an equal object, as a record's does in the test
  // above.
  SUM_String selector;
  EXPECT_EQ(by_activity.selector(selector), 0);
  WQW_CommonActivity again;
  EXPECT_EQ(WQW_CommonActivity::construct_from_selector(selector.string(), again, nullptr), 0);
  EXPECT_TRUE(again == by_activity) << selector.string();
}

TEST_F(WqwCommonActivity, AnActivityOfAProjectNotEnabledHasNoRecord) {
  SUM_Activity fix;
  ASSERT_EQ(SUM_Activity::construct_from_selector("activity:fix_greeting@\\samplepvob", SUM_Vob(), 1, fix),
            0);
  WQW_CommonActivity activity(fix, nullptr);
  SUM_ZREntityID record;
  EXPECT_EQ(activity.zr_entity(record), 1002) << "bound, but its project takes no change requests";
  // Starts at 1 so that the expected 0 has to come from the call. For is_bound, the disabled
  // project is an ordinary answer with status 0, while zr_entity reports it as 1002.
  int bound = 1;
  EXPECT_EQ(activity.is_bound(bound), 0);
  EXPECT_EQ(bound, 0);
  WQW_CommonActivity null_one;
  EXPECT_EQ(null_one.zr_entity(record), 1072) << "misuse of a null common activity";
}

TEST_F(WqwCommonActivity, ARecordInASuspendedProjectGives1001AndOneMessagePerCall) {
  // Binds record_ to an activity in a project of status 1, the suspended state. Both views below
  // ask about this same record.
  make_bound_project("Paused", 1);
  cmd_mkview_args_t args = {};
  args.kind = CMD_MKVIEW_KIND;
  args.area = pool_.get_area();
  args.tag = "alice_paused";
  args.web_view = 1;
  const std::string root = home_ + "/alice_paused";
  args.path = root.c_str();
  // Attaching the view to the Paused project's integration stream is what places the view in the
  // suspended project.
  args.stream = "stream:Paused_Int@\\samplepvob";
  ASSERT_EQ(sumcmd_mkview(&args), 0);
  SUM_View paused;
  SUM_View sample;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_paused", paused), 0);
  ASSERT_EQ(SUM_View::construct_from_tag("alice_Sample_dev", sample), 0);

  // The test for suspension follows the project of the view, not that of the bound activity: the
  // record is bound in Paused, yet looking it up through the Sample view succeeds.
  WQW_CommonActivity in_sample(record_, &sample);
  SUM_Activity found;
  EXPECT_EQ(in_sample.oxa_activity(found), 0) << "the Sample project is not suspended";
  const std::string message =
      "Zelvor access from this project has been temporarily suspended. Please refresh your activities "
      "display "
      "and try again.\n";
  // Two passes, each with a fresh object and cleared messages, show that the message is given
  // again on the second call and appears once per call.
  for (int call = 1; call <= 2; ++call) {
    facade_.clear_msg_text();
    WQW_CommonActivity in_paused(record_, &paused);
    EXPECT_EQ(in_paused.oxa_activity(found), 1001);
    EXPECT_EQ(text_or_null(facade_.msg_text(WQW_WQase::OUTPUT_ERROR, pool_)), message) << "call " << call;
    bool equivalent = true;
    facade_.clear_msg_text();
    // Comparing two records does not need the activity, so it returns 0 even from the view where
    // the lookup gives 1001.
    EXPECT_EQ(in_paused.is_equivalent_to(in_sample, equivalent), 0) << "two records compare as records";
  }
  WQW_CommonActivity without_view(record_, nullptr);
  EXPECT_EQ(without_view.oxa_activity(found), 0) << "without a view there is no project to test";
}

// Alice works on hello.c in her view: one version checked in and a new checkout, both in her current
// activity's change set.
TEST_F(WqwCommonActivity, ChangeSetVersionNamesByMode) {
  // The file path is the view's root plus the element's path inside the view. The same root is
  // handed to get_cs_ver_pname below, where the two are given apart.
  const std::string root = view_root("alice_Sample_dev");
  const std::string file = root + "/sample/src/hello.c";
  cmd_checkout_args_t checkout = {};
  checkout.kind = CMD_CHECKOUT_KIND;
  checkout.area = pool_.get_area();
  checkout.path = file.c_str();
  checkout.reserved = 1;
  ASSERT_EQ(cmd_checkout(&checkout), 0);
  cmd_checkin_args_t checkin = {};
  checkin.kind = CMD_CHECKIN_KIND;
  checkin.area = pool_.get_area();
  checkin.path = file.c_str();
  ASSERT_EQ(cmd_checkin(&checkin), 0);
  // The first checkout was checked in, so this one adds a second version of the same element. The
  // change set then holds one element with two versions, which is what the counts below expect.
  ASSERT_EQ(cmd_checkout(&checkout), 0);

  SUM_ChangeSetElementList list;
  WCM_Status status;
  facade_.get_cs_element_list("activity:fix_greeting@\\samplepvob", list, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.at(0).versions().count(), 2);

  // Each row gives a path and mode with the status and name they must produce. Mode 3 names
  // version 0 on alice's branch, the one before her first check-in.
  struct Case {
    const char* what;
    const char* path;
    int mode;
    int code;
    const char* expected;
  } cases[] = {
      {"mode 2: the checkout, by its plain path", "/sample/src/hello.c", 2, 0, "/sample/src/hello.c"},
      {"mode 3: where the activity started", "/sample/src/hello.c", 3, 0,
       "/sample/src/hello.c^^/trunk/alice_Sample_dev/0"},
      {"an element outside the change set", "/sample/README", 2, 1001, ""},
  };
  for (const Case& c : cases) {
    // The buffer is not initialised, so the empty name expected for README also shows that a
    // failed call writes to it.
    char name[1024];
    WCM_Status cs_status;
    facade_.get_cs_ver_pname(root.c_str(), c.path, "activity:fix_greeting@\\samplepvob", c.mode, name,
                             cs_status);
    EXPECT_EQ(cs_status.status(), c.code) << c.what << ": " << cs_status.text();
    EXPECT_STREQ(name, c.expected) << c.what;
    // Only the failing row has a message to check; it quotes the element by its full path, root
    // and inner path joined.
    if (c.code != 0) {
      EXPECT_EQ(std::string(cs_status.text()),
                "Element \"" + root + c.path + "\" was not found in the activity in context.\n");
    }
  }
}

TEST_F(WqwCommonActivity, ChangeRequestActivityInformation) {
  struct Case {
    const char* what;
    const char* record;
    const char* stream;   // NULL: no entry
    const char* project;  // NULL: no entry
    const char* view_tag;
  } cases[] = {
      {"bound, current in alice's view", "DEFCT00000001", "stream:alice_Sample_dev@\\samplepvob",
       "project:Sample@\\samplepvob", "alice_Sample_dev"},
      {"bound, current in no view", "DEFCT00000002", "stream:alice_Sample_dev@\\samplepvob",
       "project:Sample@\\samplepvob", ""},
      {"unbound, its project bound to none", "DEFCT00000003", nullptr, nullptr, ""},
  };
  // The second record is bound here to tidy_docs, an activity that is current in no view, which
  // makes the row with an empty view tag.
  SUM_Activity tidy;
  ASSERT_EQ(SUM_Activity::construct_from_selector("activity:tidy_docs@\\samplepvob", SUM_Vob(), 1, tidy), 0);
  ASSERT_EQ(
      CMarlo_CA_GetInfo::BindZREntityToActivity(SUM_ZREntityID("DEFCT00000002", "Defect", "DEFCT"), tidy), 0);
  for (const Case& c : cases) {
    // Both pointers start null, so a row without an entry passes only if the call leaves or sets
    // them null.
    WQW_WQase::OXAObjectEntry* stream = nullptr;
    WQW_WQase::OXAObjectEntry* project = nullptr;
    // The starting text shows that the call writes the tag even when there is no view: the
    // expected value is then empty and not "untouched".
    char tag[256] = "untouched";
    WCM_Status status;
    facade_.get_zr_activity_info(c.record, "Defect", "DEFCT", &stream, &project, tag, pool_, status);
    EXPECT_EQ(status.status(), 0) << c.what << ": " << status.text();
    EXPECT_STREQ(status.text(), "");
    EXPECT_EQ(stream != nullptr ? std::string(stream->selector) : "(none)", c.stream ? c.stream : "(none)")
        << c.what;
    EXPECT_EQ(project != nullptr ? std::string(project->selector) : "(none)",
              c.project ? c.project : "(none)")
        << c.what;
    if (project != nullptr) {
      EXPECT_EQ(project->title, project->name) << "the title is the name's own text";
    }
    EXPECT_STREQ(tag, c.view_tag) << c.what;
  }

  // The record DEFCT00000003 belongs to the change-request project "Website"; a project of that name enabled
  // for change requests is the one it can be bound to.
  make_bound_project("Website", 2);
  // Website is created only after the loop, because the third row expects that record to have no
  // project yet.
  WQW_WQase::OXAObjectEntry* stream = nullptr;
  WQW_WQase::OXAObjectEntry* project = nullptr;
  char tag[256];
  WCM_Status status;
  facade_.get_zr_activity_info("DEFCT00000003", "Defect", "DEFCT", &stream, &project, tag, pool_, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  // The record is still bound to no activity, so there is no stream to report; only the project it
  // could be bound to is found.
  EXPECT_EQ(stream, nullptr);
  ASSERT_NE(project, nullptr);
  EXPECT_STREQ(project->selector, "project:Website@\\samplepvob");

  WQW_WQase::OXAObjectEntry* projects = nullptr;
  int count = -1;
  facade_.get_zr_activity_projects("DEFCT00000001", "Defect", "DEFCT", &projects, count, pool_, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  // Website, made above, is the second of the two projects. Sample is not listed.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(projects[0].name, "Tracked");
  EXPECT_STREQ(projects[1].name, "Website");

  // Both the cached credential and the callback have to go, as either one could still supply a
  // log-on.
  CMarlo_AdSession::ClearCachedCredentials();
  CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB());
  WCM_Status refused;
  facade_.get_zr_activity_projects("DEFCT00000001", "Defect", "DEFCT", &projects, count, pool_, refused);
  EXPECT_EQ(refused.status(), 1006) << "no credential and no one to ask";
  EXPECT_STREQ(refused.text(), "");
  // The count was 2 from the earlier call, so a refused request must reset it.
  EXPECT_EQ(count, 0);
}

TEST(WqwSumText, SplitsStripsAndConversions) {
  SUM_StringList pieces;
  // Empty pieces are dropped wherever they stand: of ";;a;;b;c;" only a, b and c remain.
  split_delimited(SUM_String(";;a;;b;c;"), ";", pieces);
  ASSERT_EQ(pieces.count(), 3);
  EXPECT_STREQ(pieces.at(0).string(), "a");
  EXPECT_STREQ(pieces.at(2).string(), "c");
  EXPECT_STREQ(strip_prefix(SUM_String("<x>"), "<").string(), "x>");
  // Text without the prefix comes back unchanged, and the same goes for the suffix on empty text
  // below.
  EXPECT_STREQ(strip_prefix(SUM_String("x>"), "<").string(), "x>");
  EXPECT_STREQ(strip_suffix(SUM_String("<x>"), ">").string(), "<x");
  EXPECT_STREQ(strip_suffix(SUM_String(""), ">").string(), "");
  SUM_String name;
  SUM_String value;
  // Only the first separator splits, so the value may contain further ones: "a=b=c" gives "a" and
  // "b=c".
  EXPECT_TRUE(split_at_first(SUM_String("a=b=c"), "=", name, value));
  EXPECT_STREQ(name.string(), "a");
  EXPECT_STREQ(value.string(), "b=c");
  EXPECT_FALSE(split_at_first(SUM_String("abc"), "=", name, value));
  // Each byte becomes two hexadecimal digits: A is 41 and B is 42. The tail conversion reads them
  // back in pairs, so the three digits of "414" cannot be converted.
  EXPECT_STREQ(extract_head_string(SUM_String("AB")).string(), "4142");
  EXPECT_STREQ(extract_tail_string(SUM_String("4142")).string(), "AB");
  EXPECT_STREQ(extract_tail_string(SUM_String("414")).string(), "")
      << "a failed conversion gives the empty text";
}

}  // namespace
