/*
 * Exercises change-request logon, the tie between a record and its activity, and the automatic
 * state change before work. The fixture gives each test its own copy of the change-request
 * databases and a project with one bound activity. Login and transition callbacks are set through
 * static calls, and the functions installed here read their answers from g_answer and g_transition
 * and count their calls there. A test therefore sets those globals first, makes its call, then
 * checks both the returned code and the count.
 */
#include "platform/vcstore/site/marlo_core_session.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vcstore {
namespace {

// What the installed login callback answers, and how often it was asked.
struct Answer {
  // The defaults log on successfully, so a test changes only the part it wants to fail.
  int asked = 0;
  std::string user = "alice", password = "sample-alice";
  int result = 0;
} g_answer;

// Fills in the credential even when the result is a refusal, so a nonzero result alone has to be
// enough to stop the logon.
void answer_login(CMarlo_AD_ZRLoginCB& callback, int& result) {
  ++g_answer.asked;
  callback.GetCredential().SetUserName(g_answer.user);
  callback.GetCredential().SetPassword(g_answer.password);
  result = g_answer.result;
}

// A copy of the change-request sample (ZRSTORE_HOME) and a project repository whose activity "fix_greeting"
// is bound to the record DEFCT00000001.
class MarloSession : public SiteTest {
 protected:
  // Builds from the outside in, because each make_ call takes the id returned by an earlier one:
  // root, project, stream, activity, and last the binding.
  void SetUp() override {
    SiteTest::SetUp();
    zr_home_ = home_ + "/zrstore";
    std::filesystem::create_directories(zr_home_);
    // Only the .zrdb files are copied, and the tests work on the copies, so the sample directory
    // stays as it was.
    for (const auto& entry : std::filesystem::directory_iterator(ZRSTORE_SAMPLE_HOME))
      if (entry.path().extension() == ".zrdb")
        std::filesystem::copy_file(entry.path(), zr_home_ + "/" + entry.path().filename().string());
    // The last argument replaces a value inherited from the environment.
    setenv("ZRSTORE_HOME", zr_home_.c_str(), 1);
    act_as("alice");
    vob_vob_h_t vobh = nullptr;
    // A failed assertion here leaves SetUp at once; the test body is then skipped, but TearDown
    // still runs.
    ASSERT_TRUE(make_test_vob("\\pvob", &vobh));
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh);
    long long root = ensure_oxa(r);
    long long project = make_project(r, "Sample", root, {});
    long long stream = make_stream(r, "Sample_Integration", project, 0, true, {});
    long long activity = make_activity(r, "fix_greeting", "Fix the greeting", stream);
    bind_record(r, activity, {"DEFCT", "SAMPL", "Defect", "DEFCT00000001"});
    // A credential kept from an earlier test would answer without a question, and the checks that
    // count one question would fail.
    CMarlo_AdSession::ClearCachedCredentials();
    CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB(answer_login, nullptr));
    g_answer = Answer();
  }
  // The callback, the kept credentials and the environment variable outlive the fixture object, so
  // they are taken back by hand.
  void TearDown() override {
    CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB());
    CMarlo_AdSession::ClearCachedCredentials();
    unsetenv("ZRSTORE_HOME");
    SiteTest::TearDown();
  }
  std::string zr_home_;
  // Names no database set, unlike the bound record, so a test that gets "SAMPL" back shows that
  // the set was looked up.
  const SUM_ZREntityID record_{"DEFCT00000001", "Defect", "DEFCT"};
};

TEST_F(MarloSession, CredentialsAreCheckedAgainstTheChangeRequestStore) {
  struct Case {
    const char* what;
    CMarlo_ZRCredential credential;
    bool valid;
  } cases[] = {
      {"right password", {"alice", "sample-alice", "DEFCT", "SAMPL"}, true},
      {"wrong password", {"alice", "sample-bob", "DEFCT", "SAMPL"}, false},
      {"unknown user", {"mallory", "sample-alice", "DEFCT", "SAMPL"}, false},
      {"inactive user", {"carol", "sample-carol", "DEFCT", "SAMPL"}, false},
      {"unknown database set", {"alice", "sample-alice", "DEFCT", "NOSET"}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
    // row. The call itself returns 0 even for a bad credential; the verdict is only in this
    // variable.
    bool valid = !c.valid;
    EXPECT_EQ(CMarlo_CA_GetInfo::IsValidZRCredential(c.credential, true, valid), 0) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
  CMarlo_ZRCredential a{"alice", "pw", "DEFCT", "SAMPL"}, b = a;
  EXPECT_TRUE(a == b);
  // One added letter in the domain alone must make the two unequal.
  b.SetDomain("SAMPLE");
  EXPECT_FALSE(a == b);
}

TEST_F(MarloSession, TheBoundRecordGivesItsActivityAndTheActivityItsRecord) {
  CMarlo_CoreSession session;
  ASSERT_EQ(session.Init_AutoLogonFromZREntityID(record_), 0);
  EXPECT_EQ(g_answer.asked, 1);
  CMarlo_ZRActivity record;
  ASSERT_EQ(record.Init_GetEntityFromZREntityID(session, record_, 0), 0);
  bool bound = false;
  SUM_Activity activity;
  ASSERT_EQ(record.GetBoundSUMActivityIfBound(session, bound, activity), 0);
  // Being bound is reported apart from the return code, so the flag is checked before the activity
  // is used.
  ASSERT_TRUE(bound);
  SUM_String name;
  ASSERT_EQ(activity.name(name), 0);
  EXPECT_STREQ(name.string(), "fix_greeting");

  SUM_ZREntityID back;
  ASSERT_EQ(CMarlo_CA_GetInfo::GetBoundZREntityID(activity, back), 0);
  EXPECT_STREQ(back.display_name(), "DEFCT00000001");
  EXPECT_STREQ(back.connection_name(), "SAMPL");

  // The headline comes from the change-request sample; the kept credential serves without a question.
  std::string headline, owner;
  ASSERT_EQ(CMarlo_CA_GetInfo::GetZREntityProperties(record_, headline, owner), 0);
  EXPECT_FALSE(headline.empty());
  EXPECT_EQ(owner, "alice");
  EXPECT_EQ(g_answer.asked, 1);

  // Uses the session that is already logged on, so the failure can only concern the record and not
  // the logon.
  CMarlo_CMEntity missing;
  EXPECT_EQ(
      missing.Init_GetEntityFromZREntityID(session, SUM_ZREntityID("DEFCT99999999", "Defect", "DEFCT"), 0),
      TBS_ST_NOT_FOUND);
}

// The row that succeeds stands last. A kept credential serves without a question, as the test
// above shows, so a success placed earlier could let the failing rows log on.
TEST_F(MarloSession, ALogOnFailsWhenTheCallbackAnswersWronglyOrRefuses) {
  struct Case {
    const char* what;
    const char* password;
    int result;
    bool callback;
    int expected;
  } cases[] = {
      {"wrong password", "sample-bob", 0, true, TBS_ST_PERMISSION_DENIED},
      {"the user cancels", "sample-alice", 1, true, TBS_ST_PERMISSION_DENIED},
      {"no callback", "sample-alice", 0, false, TBS_ST_PERMISSION_DENIED},
      {"right password", "sample-alice", 0, true, 0},
  };
  for (const Case& c : cases) {
    g_answer.password = c.password;
    g_answer.result = c.result;
    CMarlo_AdSession::set_zr_login_callbacks(c.callback ? CMarlo_AD_ZRLoginCB(answer_login, nullptr)
                                                        : CMarlo_AD_ZRLoginCB());
    // A fresh session for each row, so that IsLoggedOn speaks of this attempt only.
    CMarlo_CoreSession session;
    EXPECT_EQ(session.Init_AutoLogonFromZREntityID(record_), c.expected) << c.what;
    EXPECT_EQ(session.IsLoggedOn(), c.expected == 0) << c.what;
  }
  // The last row left a working callback in place, so an unknown database has to give "not found"
  // and not "permission denied".
  CMarlo_CoreSession session;
  EXPECT_EQ(session.Init_AutoLogonFromZREntityID(SUM_ZREntityID("X1", "Defect", "NODB")), TBS_ST_NOT_FOUND);
}

// What the automatic state change callback was asked, and what it answers.
struct Transition {
  int asked = 0;
  std::string record, connection, action;
  int result = 0;
} g_transition;

// Copies the texts out of the holder, so the test can compare them after the call has returned.
void answer_transition(CMarlo_CA_AutoTransitionCB& holder, int& result) {
  ++g_transition.asked;
  g_transition.record = holder.GetEntityID().display_name();
  g_transition.connection = holder.GetEntityID().connection_name();
  g_transition.action = holder.GetActionName();
  result = g_transition.result;
}

// The callback is asked only when the fixture's action (VCSTORE_ZR_AUTO_ACTION) leads from the record's state
// (DEFCT00000001 is "Opened"); its answer decides.
TEST_F(MarloSession, AutoTransitionIsAskedWhenTheRecordsStateNeedsTheAction) {
  // With "Resolve", an answer of 0 lets work go on and 1 gives TBS_ST_ERROR. The "no callback" row
  // also carries 1, yet expects 0: with nobody to ask, work is not held up.
  struct Case {
    const char* what;
    const char* action;  // null: unset
    bool callback;
    int answer;
    bool asked;
    int expected;
  } cases[] = {
      {"no action set", nullptr, true, 0, false, 0},
      {"an action from the record's state, done", "Resolve", true, 0, true, 0},
      {"an action from the record's state, refused", "Resolve", true, 1, true, TBS_ST_ERROR},
      {"an action from another state", "Open", true, 0, false, 0},
      {"an action the type lacks", "Teleport", true, 0, false, 0},
      {"no callback", "Resolve", false, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.action != nullptr) {
      setenv("VCSTORE_ZR_AUTO_ACTION", c.action, 1);
    } else {
      unsetenv("VCSTORE_ZR_AUTO_ACTION");
    }
    CMarlo_ZRActivity::set_callback(c.callback ? CMarlo_CA_AutoTransitionCB(answer_transition, nullptr)
                                               : CMarlo_CA_AutoTransitionCB());
    // The reset also clears the result, so the row's answer has to be set after it.
    g_transition = Transition();
    g_transition.result = c.answer;
    EXPECT_EQ(CMarlo_ZRActivity::AutoTransitionBeforeWork(record_), c.expected);
    // Compares the exact count, so being asked twice for one call fails too.
    EXPECT_EQ(g_transition.asked, c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_EQ(g_transition.record, "DEFCT00000001");
      EXPECT_EQ(g_transition.connection, "SAMPL");
      EXPECT_EQ(g_transition.action, c.action);
    }
  }
  // This fixture's TearDown does not undo these two settings. The loop uses EXPECT and not ASSERT,
  // so a failed row still reaches them.
  unsetenv("VCSTORE_ZR_AUTO_ACTION");
  CMarlo_ZRActivity::set_callback(CMarlo_CA_AutoTransitionCB());
}

}  // namespace
}  // namespace vcstore
