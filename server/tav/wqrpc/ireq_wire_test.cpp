// Interaction requests through the real program over a copy of the sample site: a call that needs the
// remote user's answer is answered early with reason 38 and the question, waits, and goes on when a second
// connection brings the answer through the matching resume procedure, whose reply then carries the rest.
// The question comes from the repository's "ask" trigger on locks (a trigger process of the stand-in) or
// from the change-request login prompt inside the server.
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_trigger.h"
#include "server/tav/wqrpc/ireq_wire_test_support.h"
#include "server/tav/wqrpc/props/props_reply_reader.h"
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wqrpc_test {
namespace {

constexpr uint32_t kBindActivity = 24;
constexpr uint32_t kFetchPropsResume = 29;
constexpr uint32_t kPutPropsResume = 30;
constexpr uint32_t kBindActivityResume = 32;
constexpr int32_t kFileElement = 21, kStream = 15;
constexpr int32_t kLockInfo = 137, kMyActivityList = 149;
constexpr int32_t kPropertyError = 100013;
const char kLockQuestion[] = "May this object be locked?";

// An error body: reason, message, then no resource and no causes.
bool read_error_body(XdrReader& in, int32_t& reason, std::string& message) {
  reason = in.i32();
  message = in.string();
  return in.i32() == -1 && in.i32() == 0 && in.i32() == 0 && !in.failed();
}

// A wqrpc over its own copy of the sample site, whose source repository asks a question before every lock;
// admin logged in; two connections.
class InteractionRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord sample;
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", sample));
      vcstore::make_trigger_type(sample, "ASK_LOCK", VOB_TRTYPE_ON_LOCK, VOB_TRTYPE_PRE, VOB_TRTYPE_ASK,
                                 kLockQuestion);
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  void TearDown() override {
    if (started_ && !ended_) server_.shut_down();
  }

  void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {}) {
    copy_zr_sample(site_.home() + "/zrstore");
    std::vector<std::string> environment = extra;
    environment.push_back("ZRSTORE_HOME=" + site_.home() + "/zrstore");
    started_ = true;
    ASSERT_EQ(start_logged_on(server_, first_, xid_, "admin", args, site_.environment(environment)), "");
    ASSERT_TRUE(second_.connect_to("127.0.0.1", server_.port()));
  }

  RpcReply call(RpcConnection& connection, uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, SUCCESS);
    return reply;
  }

  std::string lock_put() const {
    return put_props_arguments(
        kFileElement, name_target("/sample", "src/hello.c"), 1,
        xml_value(kLockInfo,
                  "<w:lock-info xmlns:w=\"http://tav.example.net/TEAM/WQ\"><w:lock-description>"
                  "Freeze</w:lock-description></w:lock-info>"));
  }

  // put_props of the lock: the reply in progress is FALSE, TRUE (a value's outcome follows), then the error
  // flag TRUE and the interaction request. Its question.
  Question put_lock_until_question() {
    XdrReader in(call(first_, kPutProps, lock_put()).results);
    EXPECT_EQ(in.u32(), 0u) << "the put's reply begins as a successful one";
    EXPECT_EQ(in.u32(), 1u) << "a value's outcome follows";
    EXPECT_EQ(in.u32(), 1u) << "the error flag ends the reply";
    int32_t reason = 0;
    std::string message;
    EXPECT_TRUE(read_error_body(in, reason, message));
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(reason, kInteractionReason);
    return read_question(message);
  }

  bool locked() {
    bool ok = false;
    std::vector<Item> items = read_fetch_reply(
        call(first_, kFetchProps,
             fetch_with_context(kFileElement, name_target("/sample", "src/hello.c"), {kLockInfo}))
            .results,
        &ok);
    EXPECT_TRUE(ok);
    return items.size() == 1 && items[0].text.find("Freeze") != std::string::npos;
  }

  SampleSite site_;
  ServerProcess server_;
  RpcConnection first_, second_;
  uint32_t xid_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// The lock's question reaches the client with the trigger's text and the resume key last; the answer on the
// second connection lets the put go on there: a "Message" answer locks, any other type refuses.
TEST_F(InteractionRequests, LockTriggerQuestionIsResumedFromAnotherConnection) {
  start();
  struct Case {
    const char* type;
    bool locks;
  };
  for (const Case& c : {Case{"Error", false}, Case{"Message", true}}) {
    SCOPED_TRACE(c.type);
    const Question q = put_lock_until_question();
    ASSERT_FALSE(q.elements.empty());
    EXPECT_EQ(q.value("MsgProtocol"), "VcsTrigger");
    EXPECT_EQ(q.value("Question"), kLockQuestion);
    EXPECT_EQ(q.elements.back().first, "TAVRPC_RESUME_KEY");
    EXPECT_EQ(q.value("TAVRPC_RESUME_KEY").rfind(std::to_string(server_.pid()) + ".", 0), 0u);

    XdrReader rest(call(second_, kPutPropsResume, resume_arguments(answer_to(q, c.type))).results);
    EXPECT_EQ(rest.u32(), 0u) << "the resumed reply starts FALSE";
    if (c.locks) {
      EXPECT_EQ(rest.u32(), 0u) << "the value was put";
    } else {
      ASSERT_EQ(rest.u32(), 1u) << "the value's error follows";
      int32_t reason = 0;
      std::string message;
      EXPECT_TRUE(read_error_body(rest, reason, message));
      EXPECT_EQ(reason, 71);
      EXPECT_NE(message.find("Trigger \"ASK_LOCK\""), std::string::npos) << message;
    }
    EXPECT_EQ(rest.u32(), 0u) << "no further value";
    EXPECT_EQ(rest.u32(), 0u) << "no state";
    EXPECT_EQ(rest.i32(), 0);
    EXPECT_TRUE(rest.at_end() && !rest.failed());
    EXPECT_EQ(locked(), c.locks);
  }
  // Both connections go on serving.
  EXPECT_EQ(call(second_, 0, "").accept_stat, SUCCESS);
}

// Answers that name no suspended call, or lack the routing elements, fail the resume call alone.
TEST_F(InteractionRequests, AnswersThatCannotResumeFailTheResumeCall) {
  start();
  struct Case {
    const char* what;
    std::string answer;
    const char* message_part;
  };
  const Case cases[] = {
      {"unknown key", "TAVRPC_RESUME_KEY=1.0.77\nMsgConnection=/tmp/x\n", "TXLSV0889E"},
      {"key with a percent sign", "TAVRPC_RESUME_KEY=%s%d\nMsgConnection=/tmp/x\n", "('%s%d')"},
      {"no key", "MsgConnection=/tmp/x\n",
       "TXLSV0888E Unable to find required message element (TAVRPC_RESUME_KEY)"},
      {"no connection", "TAVRPC_RESUME_KEY=1.0.77\n", "(MsgConnection)"},
      {"not a message", "no equals sign", "TXLSV0886E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ErrorReply reply =
        read_error_reply(call(second_, kPutPropsResume, resume_arguments(c.answer)).results);
    EXPECT_TRUE(reply.is_error);
    EXPECT_EQ(reply.reason, 71);
    EXPECT_NE(reply.message.find(c.message_part), std::string::npos) << reply.message;
  }
  const ErrorReply empty = read_error_reply(call(second_, kPutPropsResume, resume_arguments("")).results);
  EXPECT_EQ(empty.reason, 40);
  EXPECT_NE(empty.message.find("Interaction response empty"), std::string::npos) << empty.message;
  // The server goes on: a lock question is still served.
  const Question q = put_lock_until_question();
  XdrReader rest(call(second_, kPutPropsResume, resume_arguments(answer_to(q, "Message"))).results);
  EXPECT_EQ(rest.u32(), 0u);
  EXPECT_TRUE(locked());
}

// An answer that comes after the idle-handle period (300 seconds of the scaled clock) finds the waiting
// operation's repository handles open: the calls served during the wait do not close them.
TEST_F(InteractionRequests, ALateAnswerFindsTheWaitingOperationsHandlesOpen) {
  start({"-ireq_timeout", "100000"}, {"VCSTORE_TIME_SCALE=0.001"});
  const Question q = put_lock_until_question();
  ASSERT_FALSE(q.elements.empty());
  // More than 300 seconds of the scaled clock pass (the clock only moves on; nothing is timed).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  XdrReader rest(call(second_, kPutPropsResume, resume_arguments(answer_to(q, "Message"))).results);
  EXPECT_EQ(rest.u32(), 0u);
  EXPECT_EQ(rest.u32(), 0u) << "the value was put";
  EXPECT_TRUE(locked());
}

// Nobody answers: when the resume time-out (-ireq_timeout 10 and the margin of 15, on the scaled clock)
// passes, the process ends with -1.
TEST_F(InteractionRequests, NoResumeWithinTheTimeOutEndsTheProcess) {
  start({"-ireq_timeout", "10"});
  const Question q = put_lock_until_question();
  EXPECT_FALSE(q.elements.empty());
  ASSERT_TRUE(server_.wait_exit());
  ended_ = true;
  EXPECT_EQ(server_.exit_code(), 255);
}

// With interaction requests off the trigger cannot ask: the put fails at once and nothing is locked.
TEST_F(InteractionRequests, DisabledRequestsRefuseTheQuestionAtOnce) {
  start({"-ireq_enabled", "0"});
  XdrReader in(call(first_, kPutProps, lock_put()).results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.u32(), 1u);
  ASSERT_EQ(in.u32(), 1u) << "the value failed";
  int32_t reason = 0;
  std::string message;
  EXPECT_TRUE(read_error_body(in, reason, message));
  EXPECT_EQ(reason, 71);
  EXPECT_NE(message.find("Trigger \"ASK_LOCK\""), std::string::npos) << message;
  EXPECT_FALSE(locked());
  const ErrorReply resume =
      read_error_reply(call(second_, kPutPropsResume, resume_arguments("a=b\n")).results);
  EXPECT_NE(resume.message.find("Interaction response unable to be processed"), std::string::npos);
}

// The change-request stream's activities are read as a change-request user: without cached credentials the
// login prompt comes to the client as an error item of the property; the answer with a user's credentials
// lets the fetch go on in the resume call's reply.
TEST_F(InteractionRequests, ChangeRequestLoginPromptInterruptsTheFetch) {
  start();
  const std::string stream = name_target("\\samplepvob", "Tracked_Integration");
  XdrReader in(call(first_, kFetchProps, fetch_with_context(kStream, stream, {kMyActivityList})).results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.u32(), 1u) << "the property's answer follows";
  ASSERT_EQ(in.i32(), kPropertyError);
  int32_t reason = 0;
  std::string message;
  EXPECT_TRUE(read_error_body(in, reason, message));
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(reason, kInteractionReason);
  const Question q = read_question(message);
  EXPECT_EQ(q.value("MsgProtocol"), "ZrLogin");
  EXPECT_EQ(q.value("userDb"), "DEFCT");
  EXPECT_EQ(q.value("dbSet"), "SAMPL");

  const std::string answer = answer_to(q, "Message",
                                       {{"status", "ok"},
                                        {"userName", "alice"},
                                        {"password", "sample-alice"},
                                        {"userDb", "DEFCT"},
                                        {"dbSet", "SAMPL"}});
  bool ok = false;
  const RpcReply rest = call(second_, kFetchPropsResume, resume_arguments(answer));
  XdrReader words(rest.results);
  EXPECT_EQ(words.u32(), 0u) << "the resumed reply starts FALSE";
  // The rest of the stream: the property's answer (no records bound to the stream's activities), then the
  // end of the entries.
  EXPECT_EQ(words.i32(), 100002);
  EXPECT_EQ(words.i32(), 967);
  EXPECT_EQ(words.u32(), 0u);
  EXPECT_TRUE(words.at_end() && !words.failed());
  // The credential is cached: the next fetch asks nobody.
  std::vector<Item> again = read_fetch_reply(
      call(first_, kFetchProps, fetch_with_context(kStream, stream, {kMyActivityList})).results, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].code, 100002);
}

// Making a change-request bound activity current asks the client for the record's state change first
// ("ZrBrowser" 1.1, its record and the action VCSTORE_ZR_AUTO_ACTION names): bind_activity is answered with
// the question, and bind_activity_resume's answer decides: "cancel" fails the bind with message 102 and
// leaves the view as it was; "ok" lets it bind and answer the activity. Change-request log-ons use the
// server's own login here (DUVIRAD_ZRLOGIN_LDAP), so the state change is the only question.
TEST_F(InteractionRequests, BindingARecordsActivityAsksForItsStateChange) {
  start({}, {"VCSTORE_ZR_AUTO_ACTION=Resolve", "DUVIRAD_ZRLOGIN_LDAP=1"});
  const auto bind = [](const char* activity, bool keep) {
    return XdrWriter()
        .u32(0)
        .i32(5)
        .i32(2)
        .string("alice_Sample_dev")
        .boolean(true)
        .i32(7)
        .i32(6)
        .string("/samplepvob")
        .string(activity)
        .boolean(keep)
        .bytes();
  };
  XdrReader first(call(first_, kBindActivity, bind("tidy_docs", true)).results);
  ASSERT_EQ(first.u32(), 0u) << "an activity without a record binds without a question";

  struct Case {
    const char* status;
    bool bound;
  };
  for (const Case& c : {Case{"cancel", false}, Case{"ok", true}}) {
    SCOPED_TRACE(c.status);
    const ErrorReply asked =
        read_error_reply(call(first_, kBindActivity, bind("fix_greeting", true)).results);
    ASSERT_TRUE(asked.is_error);
    EXPECT_EQ(asked.reason, kInteractionReason);
    const Question q = read_question(asked.message);
    EXPECT_EQ(q.value("MsgProtocol"), "ZrBrowser");
    EXPECT_EQ(q.value("MsgVersion"), "1.1");
    EXPECT_EQ(q.value("dbSet"), "SAMPL");
    EXPECT_EQ(q.value("dbUserDB"), "DEFCT");
    EXPECT_EQ(q.value("recordType"), "Defect");
    EXPECT_EQ(q.value("recordID"), "DEFCT00000001");
    EXPECT_EQ(q.value("actionName"), "Resolve");

    const std::string results =
        call(second_, kBindActivityResume, resume_arguments(answer_to(q, "Message", {{"status", c.status}})))
            .results;
    if (c.bound) {
      XdrReader in(results);
      EXPECT_EQ(in.u32(), 0u) << read_error_reply(results).message;
    } else {
      const ErrorReply refused = read_error_reply(results);
      EXPECT_TRUE(refused.is_error);
      EXPECT_NE(refused.message.find(
                    "TXLSV0934E Unable to auto-transition Zelvor record: user canceled operation."),
                std::string::npos)
          << refused.message;
    }
  }
}

}  // namespace
}  // namespace wqrpc_test
