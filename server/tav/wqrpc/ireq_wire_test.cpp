// Interaction requests through the real program over a copy of the sample site: a call that needs the
// remote user's answer is answered early with reason 38 and the question, waits, and goes on when a second
// connection brings the answer through the matching resume procedure, whose reply then carries the rest.
// The question comes from the repository's "ask" triggers on locks and labels (a trigger process of the
// stand-in) or from the change-request login prompt inside the server.
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/ireq_wire_test_support.h"
#include "server/tav/wqrpc/props/props_reply_reader.h"
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wqrpc_test {
namespace {

constexpr uint32_t kMakeLabel = 15;
constexpr uint32_t kBindActivity = 24;
constexpr uint32_t kMakeLabelResume = 27;
constexpr uint32_t kFetchPropsResume = 29;
constexpr uint32_t kPutPropsResume = 30;
constexpr uint32_t kBindActivityResume = 32;
constexpr int32_t kFileElement = 21, kFileVersion = 22, kStream = 15;
constexpr int32_t kLockInfo = 137, kMyActivityList = 149;
constexpr int32_t kPropertyError = 100013;
const char kLockQuestion[] = "May this object be locked?";
const char kLabelQuestion[] = "May this version be labelled?";
// A resume time-out that no wait of a test reaches, however loaded the machine.
const std::vector<std::string> kLongWait = {"-ireq_timeout", "100000"};
// The longest answer a resume procedure takes.
constexpr size_t kLongestAnswer = 1024 * 1024;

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
      vcstore::make_trigger_type(sample, "ASK_LABEL", VOB_TRTYPE_ON_MKLABEL, VOB_TRTYPE_PRE, VOB_TRTYPE_ASK,
                                 kLabelQuestion);
      // The version make_label labels, by its repository's replica and its database id.
      vob_vob_h_t vob = nullptr;
      vob_dbid_t dbid = 0;
      int mtype = 0;
      ASSERT_EQ(vob_resolve_general("\\sample\\src\\hello.c^^/trunk/2", 0, nullptr, 0, &vob, &dbid, 0, &mtype,
                                    nullptr, 0, nullptr),
                0);
      tbs_oid_t replica = TBS_OID_NULL;
      ASSERT_EQ(vob_ob_get_replica_oid(vob, &replica), 0);
      hello_2_ = XdrWriter().i32(kFileVersion).i32(7).raw(oid_words(replica)).u32(dbid).u32(0).bytes();
    }
    vob_ob_close_idle();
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
  Question put_lock_until_question() { return put_lock_until_question(first_); }
  Question put_lock_until_question(RpcConnection& connection) {
    XdrReader in(call(connection, kPutProps, lock_put()).results);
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

  // make_label of REL1 (moved from the first version) on hello.c's second version in admin's view.
  std::string label_hello() const {
    return XdrWriter()
        .u32(0)
        .raw(hello_2_)
        .string("Sample_Integration")
        .string("REL1")
        .boolean(true)
        .boolean(false)
        .boolean(false)
        .string("labelled")
        .bytes();
  }

  // fetch_props of the change-request stream's properties on `connection`: the first of them asks for a
  // change-request login, which interrupts the reply in progress (FALSE, TRUE, then the error item with
  // reason 38). Its question.
  Question fetch_until_login_question(RpcConnection& connection, const std::vector<int32_t>& properties) {
    EXPECT_TRUE(send_fetch(connection, properties));
    return login_question(connection);
  }
  bool send_fetch(RpcConnection& connection, const std::vector<int32_t>& properties) {
    const std::string stream = name_target("\\samplepvob", "Tracked_Integration");
    return connection.send_call(++xid_, kFetchProps, fetch_with_context(kStream, stream, properties));
  }
  Question login_question(RpcConnection& connection) {
    RpcReply reply;
    EXPECT_TRUE(connection.read_reply(reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, SUCCESS);
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 1u) << "the property's answer follows";
    EXPECT_EQ(in.i32(), kPropertyError);
    int32_t reason = 0;
    std::string message;
    EXPECT_TRUE(read_error_body(in, reason, message));
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(reason, kInteractionReason) << message;
    const Question q = read_question(message);
    EXPECT_EQ(q.value("MsgProtocol"), "ZrLogin");
    return q;
  }

  static std::string login_answer(const Question& q) {
    return answer_to(q, "Message",
                     {{"status", "ok"},
                      {"userName", "alice"},
                      {"password", "sample-alice"},
                      {"userDb", "DEFCT"},
                      {"dbSet", "SAMPL"}});
  }

  // The rest of the fetch after the login: the resumed reply starts FALSE, then the property's answer (no
  // records bound to the stream's activities), then the end of the entries.
  static void expect_rest_of_activity_list(const std::string& results) {
    XdrReader rest(results);
    EXPECT_EQ(rest.u32(), 0u) << "the resumed reply starts FALSE";
    EXPECT_EQ(rest.i32(), 100002);
    EXPECT_EQ(rest.i32(), 967);
    EXPECT_EQ(rest.u32(), 0u);
    EXPECT_TRUE(rest.at_end() && !rest.failed());
  }

  // The change-request credential is cached: a fetch of the stream's activities asks nobody.
  bool credential_cached() {
    bool ok = false;
    const std::vector<Item> items =
        read_fetch_reply(call(first_, kFetchProps,
                              fetch_with_context(kStream, name_target("\\samplepvob", "Tracked_Integration"),
                                                 {kMyActivityList}))
                             .results,
                         &ok);
    return ok && items.size() == 1 && items[0].code == 100002;
  }

  // make_label of hello.c's version: its label type's trigger asks first (reason 38). Its question.
  Question label_until_question(RpcConnection& connection) {
    const ErrorReply asked = read_error_reply(call(connection, kMakeLabel, label_hello()).results);
    EXPECT_TRUE(asked.is_error);
    EXPECT_EQ(asked.reason, kInteractionReason) << asked.message;
    return read_question(asked.message);
  }

  // The server's log holds `count` lines that hold `line`, within a minute; the count seen otherwise.
  bool log_holds(const std::string& line, size_t count) {
    const auto seen = [&] {
      const std::string log = server_.log_text();
      size_t n = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
      return n;
    };
    for (int i = 0; i < 6000 && seen() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return seen() == count;
  }

  // The server answers a null call on a connection of its own.
  bool answers_a_null_call() {
    RpcConnection fresh;
    RpcReply reply;
    return fresh.connect_to("127.0.0.1", server_.port()) && fresh.call(++xid_, 0, "", reply) &&
           reply.accept_stat == SUCCESS;
  }

  // A put_props_resume call whose answer names no waiting call, filled up to `length` bytes; sent in pieces,
  // as a client streams a long record.
  bool send_resume_of_length(RpcConnection& connection, size_t length) {
    const std::string head = "TAVRPC_RESUME_KEY=1.0.77\nMsgConnection=/tmp/x\nFiller=";
    const wire::Bytes call = wire::call_body(++xid_, wire::kProgram, wire::kVersion, kPutPropsResume,
                                             wire::to_bytes(XdrWriter().u32(0).u32(length).bytes()));
    const size_t padding = (4 - length % 4) % 4;
    wire::Bytes mark;
    wire::put32(mark, static_cast<uint32_t>(call.size() + length + padding) | 0x80000000u);
    wire::Bytes piece(head.begin(), head.end());
    if (!wire::send_all(connection.fd(), mark) || !wire::send_all(connection.fd(), call) ||
        !wire::send_all(connection.fd(), piece))
      return false;
    for (size_t sent = head.size(); sent < length;) {
      const size_t n = std::min<size_t>(length - 1 - sent, 1 << 20);
      piece.assign(n, 'a');
      if (sent + n == length - 1) piece.push_back('\n');
      if (!wire::send_all(connection.fd(), piece)) return false;
      sent += piece.size();
    }
    return wire::send_all(connection.fd(), wire::Bytes(padding, 0));
  }

  // The server's resident memory at its highest so far, in KiB (VmHWM).
  long peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(server_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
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
  std::string hello_2_;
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

// Nobody answers a stranger's question: when the resume time-out (-ireq_timeout 10 and the margin of 15, on
// the scaled clock) passes, the question fails its call with the time-out (message 11 to its requester) and
// the server serves on: nothing more comes on the asking connection, a late answer finds no waiting call,
// and the next question is asked as usual; unanswered too, it leaves the element unlocked.
TEST_F(InteractionRequests, AQuestionNobodyAnswersFailsItsCallAndTheServerServesOn) {
  start({"-ireq_timeout", "10"});
  // The time-out passes on the scaled clock; the log tells when a call has given its question up.
  const auto given_up = [&](size_t count) {
    return log_holds("Exiting - Error suspending current thread (6) Timeout waiting for interaction", count);
  };
  RpcConnection stranger;
  ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  const Question q = fetch_until_login_question(stranger, {kMyActivityList});
  ASSERT_FALSE(q.elements.empty());
  ASSERT_TRUE(given_up(1)) << server_.standard_error();
  RpcReply after;
  ASSERT_TRUE(stranger.call(++xid_, 0, "", after)) << "the server serves on";
  EXPECT_EQ(after.xid, xid_) << "nothing more came for the question's call";
  const ErrorReply late =
      read_error_reply(call(second_, kFetchPropsResume, resume_arguments(login_answer(q))).results);
  EXPECT_EQ(late.reason, 71);
  EXPECT_NE(late.message.find("TXLSV0889E"), std::string::npos) << late.message;
  EXPECT_FALSE(put_lock_until_question().elements.empty());
  ASSERT_TRUE(given_up(2)) << server_.standard_error();
  EXPECT_FALSE(locked());
  EXPECT_TRUE(answers_a_null_call());
}

// A question ends with its asker, whichever procedure asked it: a call that asked on a connection that never
// logged in, whose client then closes the connection, gives its question up at once (its requester hears
// that the client could not be reached; the log says so), with a resume time-out no test reaches. alice's
// own question that follows is asked and answered each time, where before it was refused for as long as the
// stranger's question waited.
TEST_F(InteractionRequests, AQuestionEndsWithItsAsker) {
  start(kLongWait);
  struct Case {
    const char* procedure;
    std::function<Question(RpcConnection&)> ask;
  };
  const Case cases[] = {
      {"fetch_props", [&](RpcConnection& c) { return fetch_until_login_question(c, {kMyActivityList}); }},
      {"make_label", [&](RpcConnection& c) { return label_until_question(c); }},
      {"put_props", [&](RpcConnection& c) { return put_lock_until_question(c); }},
  };
  size_t gone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    RpcConnection stranger;
    ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
    ASSERT_FALSE(c.ask(stranger).elements.empty());
    stranger.close_connection();
    ASSERT_TRUE(
        log_holds("Exiting - Error suspending current thread (8) The client of the suspended", ++gone))
        << server_.standard_error();
    const Question mine = fetch_until_login_question(first_, {kMyActivityList});
    ASSERT_FALSE(mine.elements.empty()) << "alice's question was refused";
    // Cancelled, the fetch goes on without a credential and ends: the next one asks again.
    const std::string rest =
        call(second_, kFetchPropsResume, resume_arguments(answer_to(mine, "Message", {{"status", "cancel"}})))
            .results;
    EXPECT_FALSE(read_error_reply(rest).is_error) << read_error_reply(rest).message;
  }
  EXPECT_FALSE(locked());
  EXPECT_TRUE(answers_a_null_call());
}

// The stranger's client goes in the same turn of the loop as alice's next question comes: the server is held
// stopped while both arrive. The stranger's question ends first, and alice's is asked, where before it was
// served while the stranger's call still waited and refused ("an interaction request is already in
// progress").
TEST_F(InteractionRequests, AnAskerGoingEndsItsQuestionBeforeTheCallsThatCameWithIt) {
  start(kLongWait);
  RpcConnection stranger;
  ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  ASSERT_FALSE(fetch_until_login_question(stranger, {kMyActivityList}).elements.empty());
  ASSERT_TRUE(server_.stop()) << server_.standard_error();
  const bool sent = send_fetch(first_, {kMyActivityList});
  stranger.close_connection();
  server_.signal(SIGCONT);
  ASSERT_TRUE(sent);
  const Question mine = login_question(first_);
  ASSERT_FALSE(mine.elements.empty()) << "alice's question was refused";
  EXPECT_TRUE(log_holds("Exiting - Error suspending current thread (8) The client of the suspended", 1))
      << server_.standard_error();
  const std::string rest =
      call(second_, kFetchPropsResume, resume_arguments(answer_to(mine, "Message", {{"status", "cancel"}})))
          .results;
  EXPECT_FALSE(read_error_reply(rest).is_error) << read_error_reply(rest).message;
  EXPECT_TRUE(answers_a_null_call());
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
  const Question q = fetch_until_login_question(first_, {kMyActivityList});
  EXPECT_EQ(q.value("userDb"), "DEFCT");
  EXPECT_EQ(q.value("dbSet"), "SAMPL");
  expect_rest_of_activity_list(call(second_, kFetchPropsResume, resume_arguments(login_answer(q))).results);
  EXPECT_TRUE(credential_cached());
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

// An answer is checked whole before the call goes on: one whose connection file is empty or lies outside the
// server's channel folder, or one that names a call that is not waiting (the resume call's own key), fails
// the resume call alone with the handler's message, the question stays open, and the right answer still
// resumes the call. The question comes from a connection that never logged in.
TEST_F(InteractionRequests, AnAnswerThatCannotBeDeliveredLeavesTheCallWaiting) {
  start(kLongWait);
  RpcConnection stranger;
  ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  const Question q = fetch_until_login_question(stranger, {kMyActivityList});
  ASSERT_FALSE(q.elements.empty());
  const std::string good = login_answer(q);
  const std::string connection = "MsgConnection=" + q.value("MsgConnection") + "\n";
  const auto with_connection = [&](const std::string& replacement) {
    std::string answer = good;
    answer.replace(answer.find(connection), connection.size(), replacement);
    return answer;
  };
  const std::string resume_key = "TAVRPC_RESUME_KEY=" + q.value("TAVRPC_RESUME_KEY") + "\n";
  // The key of the resume call itself: the server counts one sequence number per call served.
  const std::string key_prefix = std::to_string(server_.pid()) + ".0.";
  const int next_sequence = std::stoi(q.value("TAVRPC_RESUME_KEY").substr(key_prefix.size())) + 1;
  std::string own_key = good;
  own_key.replace(own_key.find(resume_key), resume_key.size(),
                  "TAVRPC_RESUME_KEY=" + key_prefix + std::to_string(next_sequence) + "\n");
  struct Case {
    const char* what;
    std::string answer;
    const char* message_part;
  };
  // The resume call's own key comes first: its sequence number follows the question's call.
  const Case cases[] = {
      {"the resume call's own key", own_key, "TXLSV0889E"},
      {"empty connection", with_connection("MsgConnection=\n"), "TXLSV0890E"},
      {"connection outside the channel", with_connection("MsgConnection=/tmp/elsewhere.msg\n"),
       "TXLSV0890E Unable to write interaction response to temporary file '/tmp/elsewhere.msg'."},
      {"connection below a file of the channel",
       with_connection("MsgConnection=" + q.value("MsgConnection") + "/x\n"), "TXLSV0890E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ErrorReply reply =
        read_error_reply(call(second_, kFetchPropsResume, resume_arguments(c.answer)).results);
    EXPECT_TRUE(reply.is_error);
    EXPECT_EQ(reply.reason, 71);
    EXPECT_NE(reply.message.find(c.message_part), std::string::npos) << reply.message;
    ASSERT_TRUE(answers_a_null_call()) << server_.standard_error();
  }
  expect_rest_of_activity_list(call(second_, kFetchPropsResume, resume_arguments(good)).results);
  EXPECT_TRUE(answers_a_null_call());
}

// An answer resumes its call only when it names exactly the reply file of the question the call waits on:
// another name in the server's channel folder (the question's own with a character more, the file of the
// call's earlier question, the name with the carriage return of a CRLF line end) is refused (71), the call
// waits on and the server answers at once; the right answer then resumes the call. The questions come from
// a connection that never logged in; the second is the login prompt again after a mistyped password.
TEST_F(InteractionRequests, OnlyTheWaitingQuestionsOwnReplyFileResumesTheCall) {
  start(kLongWait);
  RpcConnection stranger;
  ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  const Question first = fetch_until_login_question(stranger, {kMyActivityList});
  ASSERT_FALSE(first.elements.empty());
  const auto refused = [&](const std::string& answer, const char* what) {
    SCOPED_TRACE(what);
    const ErrorReply reply =
        read_error_reply(call(second_, kFetchPropsResume, resume_arguments(answer)).results);
    EXPECT_TRUE(reply.is_error);
    EXPECT_EQ(reply.reason, 71);
    EXPECT_NE(reply.message.find("TXLSV0890E"), std::string::npos) << reply.message;
    EXPECT_TRUE(answers_a_null_call()) << server_.standard_error();
  };
  const auto with_connection = [](const Question& q, const std::string& connection) {
    Question changed = q;
    for (auto& e : changed.elements)
      if (e.first == "MsgConnection") e.second = connection;
    return login_answer(changed);
  };
  refused(with_connection(first, first.value("MsgConnection") + ".x"), "a character more");
  // The reply file's line ends in CRLF: its name ends in the carriage return.
  refused(with_connection(first, first.value("MsgConnection") + "\r"), "a CRLF line end");

  std::string mistyped = login_answer(first);
  mistyped.replace(mistyped.find("sample-alice"), 12, "sample-alica");
  XdrReader asked(call(second_, kFetchPropsResume, resume_arguments(mistyped)).results);
  EXPECT_EQ(asked.u32(), 0u) << "the resumed reply starts FALSE";
  EXPECT_EQ(asked.i32(), kPropertyError);
  int32_t reason = 0;
  std::string message;
  EXPECT_TRUE(read_error_body(asked, reason, message));
  ASSERT_EQ(reason, kInteractionReason) << message;
  const Question second = read_question(message);
  EXPECT_EQ(second.value("retryCount"), "1");
  EXPECT_EQ(second.value("TAVRPC_RESUME_KEY"), first.value("TAVRPC_RESUME_KEY"));
  ASSERT_NE(second.value("MsgConnection"), first.value("MsgConnection"));
  refused(login_answer(first), "the earlier question's file");

  expect_rest_of_activity_list(
      call(second_, kFetchPropsResume, resume_arguments(login_answer(second))).results);
  EXPECT_TRUE(answers_a_null_call());
}

// The resume procedures take answers of at most 1 MiB, like a post value: a longer one is refused by its
// length (reason 71) without its bytes being held, so a 60 MiB answer leaves the server's peak memory
// within about twice the bound; the longest answer is read and then judged by its content.
TEST_F(InteractionRequests, AnAnswerLongerThanTheBoundIsRefusedByItsLength) {
  start();
  const long baseline = peak_memory_kib();
  ASSERT_GT(baseline, 0);
  struct Case {
    const char* what;
    size_t length;
    const char* message_part;
  };
  const Case cases[] = {
      {"60 MiB", 60 * kLongestAnswer, "the interaction answer is longer than 1048576 bytes"},
      {"one byte too long", kLongestAnswer + 1, "the interaction answer is longer than 1048576 bytes"},
      {"the longest", kLongestAnswer, "TXLSV0889E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(send_resume_of_length(second_, c.length));
    RpcReply answered;
    ASSERT_TRUE(second_.read_reply(answered));
    const ErrorReply reply = read_error_reply(answered.results);
    EXPECT_TRUE(reply.is_error);
    EXPECT_EQ(reply.reason, 71);
    EXPECT_NE(reply.message.substr(0, 200).find(c.message_part), std::string::npos)
        << reply.message.substr(0, 200);
    EXPECT_TRUE(answers_a_null_call());
    if (c.length > kLongestAnswer) {
      EXPECT_LT(peak_memory_kib() - baseline, static_cast<long>(2 * kLongestAnswer / 1024 + 512))
          << "peak before " << baseline << " KiB";
    }
  }
}

// A client that sends the resume call and closes its connection at once never sees the resumed reply: the
// operation goes on to its end, its reply is dropped with the connection, and the server serves on. Each
// kind of interaction: in the handler (make_label), in a reply of the result (put_props), in a property
// stream (fetch_props).
TEST_F(InteractionRequests, AResumeConnectionClosedAtOnceLosesOnlyItsReply) {
  start(kLongWait);
  struct Case {
    const char* kind;
    std::function<Question()> ask;
    uint32_t resume;
    std::function<std::string(const Question&)> answer;
  };
  const Case cases[] = {
      {"make_label", [&] { return label_until_question(first_); }, kMakeLabelResume,
       [](const Question& q) { return answer_to(q, "Message"); }},
      {"fetch_props", [&] { return fetch_until_login_question(first_, {kMyActivityList}); },
       kFetchPropsResume, login_answer},
      // Last: the lock stays on the element.
      {"put_props", [&] { return put_lock_until_question(); }, kPutPropsResume,
       [](const Question& q) { return answer_to(q, "Message"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Question q = c.ask();
    ASSERT_FALSE(q.elements.empty());
    // The call and the end of the connection arrive together: the server reads both in one go.
    const int fd = wire::connect_to("127.0.0.1", static_cast<unsigned short>(server_.port()));
    ASSERT_GE(fd, 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on), 0);
    ASSERT_TRUE(wire::send_all(fd, wire::record(wire::to_bytes(RpcConnection::call_message(
                                       ++xid_, c.resume, resume_arguments(c.answer(q)))))));
    close(fd);
    ASSERT_TRUE(answers_a_null_call()) << server_.standard_error();
    EXPECT_EQ(call(first_, 0, "").accept_stat, SUCCESS);
  }
  // The operations went on: the lock is there, and the fetch's credential was taken.
  EXPECT_TRUE(locked());
  EXPECT_TRUE(credential_cached());
}

// free_idle_resources while a call waits for its answer leaves the handles the waiting call holds: resumed,
// the fetch answers every property with its value (the stream's repository handle is still open).
TEST_F(InteractionRequests, FreeingIdleResourcesDuringAWaitSparesTheWaitingCallsHandles) {
  start(kLongWait);
  const Question q = fetch_until_login_question(first_, {kMyActivityList, 153, 1070});
  ASSERT_FALSE(q.elements.empty());
  EXPECT_EQ(call(second_, kFreeIdleResources, "").results, "");
  XdrReader rest(call(second_, kFetchPropsResume, resume_arguments(login_answer(q))).results);
  EXPECT_EQ(rest.u32(), 0u) << "the resumed reply starts FALSE";
  // The interrupted property's item, then TRUE and an item for each of the others, then FALSE.
  std::vector<Item> items{read_item(rest, rest.i32())};
  while (!rest.failed() && rest.u32() == 1) items.push_back(read_item(rest, rest.i32()));
  EXPECT_TRUE(rest.at_end() && !rest.failed());
  ASSERT_EQ(items.size(), 3u);
  for (const Item& item : items) EXPECT_NE(item.code, kPropertyError) << item;
  EXPECT_TRUE(answers_a_null_call());
}

// While one call waits for its answer, a question of another call is refused at once (message 9 to the
// asker; the lock fails with its trigger's refusal), and the first call stays resumable.
TEST_F(InteractionRequests, ASecondQuestionWhileOneWaitsIsRefusedAtOnce) {
  start(kLongWait);
  const Question waiting = fetch_until_login_question(first_, {kMyActivityList});
  ASSERT_FALSE(waiting.elements.empty());
  const PutOutcome refused = read_put_reply(call(second_, kPutProps, lock_put()).results);
  EXPECT_TRUE(refused.well_formed) << "the lock is answered, not asked";
  ASSERT_EQ(refused.reasons.size(), 1u);
  EXPECT_EQ(refused.reasons[0], 71);
  EXPECT_NE(refused.messages[0].find("Trigger \"ASK_LOCK\""), std::string::npos) << refused.messages[0];
  EXPECT_FALSE(locked());
  expect_rest_of_activity_list(
      call(second_, kFetchPropsResume, resume_arguments(login_answer(waiting))).results);
  EXPECT_TRUE(answers_a_null_call());
}

}  // namespace
}  // namespace wqrpc_test
