// The change-request credentials manager against a copy of the change-request sample, with a test client
// answering the "ZrLogin" questions that reach the interaction-request listener while a web response runs.
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_keepalive_flush.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/site/marlo_core_session.h"

namespace {

// One answer of the client: the reply's elements after MsgSeqID and MsgType.
struct Answer {
  std::string status;
  std::string user;
  std::string password;
};

// The client: the questions it received (as the request texts) and the answers it gives, in order.
struct Client {
  // The answer at index i belongs to the question at index i; a question beyond the last answer
  // fails the test.
  std::vector<Answer> answers;
  std::vector<std::string> questions;
  wqw_question_callback_t writer_callback = nullptr;
  void* writer = nullptr;
};
// The listener calls a plain function, so the client of the running test is reached through this
// pointer. It is set only while while_answering() runs.
Client* g_client = nullptr;

// Plays the remote user for one message from the listener. It passes the text on to the response
// writer, then, if the message is a question, builds the scripted reply and sends it to the
// connection that the question names.
int answer(const char* text, void*) {
  Client& c = *g_client;
  // The writer gets each message first, keep-alives included, which is how the question comes to
  // appear in the response bytes.
  c.writer_callback(text, c.writer);
  WCM_MemPool pool;
  ireq_msg_t* question = ireq_msg_from_string(pool.get_area(), text);
  const char* connection = nullptr;
  const char* seq = nullptr;
  // A question must name both the connection to answer on and the sequence number to repeat.
  if (question == nullptr || !ireq_msg_get_element(question, IREQ_MSG_CONNECTION, &connection) ||
      !ireq_msg_get_element(question, IREQ_MSG_SEQ_ID, &seq)) {
    return 0;  // a keep-alive
  }
  c.questions.push_back(text);
  // The question has already been counted: with two answers scripted, the third makes 3 > 2 and is
  // reported without a reply.
  if (c.questions.size() > c.answers.size()) {
    ADD_FAILURE() << "an unexpected question: " << text;
    return 0;
  }
  const Answer& a = c.answers[c.questions.size() - 1];
  ireq_msg_t* reply = ireq_msg_create(pool.get_area(), "ZrLogin", "1.0", 10);
  // The reply repeats the question's sequence number, so that it can be matched to that question.
  ireq_msg_add_element(reply, IREQ_MSG_SEQ_ID, seq);
  ireq_msg_add_element(reply, IREQ_MSG_TYPE, "Message");
  ireq_msg_add_element(reply, "status", a.status.c_str());
  // An empty user name leaves out all four login elements. The cancel case and the "ok" case
  // without an answer both rely on this.
  if (!a.user.empty()) {
    ireq_msg_add_element(reply, "userName", a.user.c_str());
    ireq_msg_add_element(reply, "password", a.password.c_str());
    // These two names are fixed and not taken from the question, so the tests that log on ask for
    // DEFCT and SAMPL.
    ireq_msg_add_element(reply, "userDb", "DEFCT");
    ireq_msg_add_element(reply, "dbSet", "SAMPL");
  }
  char* reply_text = nullptr;
  ireq_msg_to_string(reply, pool.get_area(), &reply_text);
  EXPECT_EQ(ireq_response_send(reply_text, connection), 0);
  return 0;
}

int start_listener(wqw_question_callback_t callback, void* writer) {
  // The writer's callback is kept for answer(), which is registered with the listener in its
  // place.
  g_client->writer_callback = callback;
  g_client->writer = writer;
  return ireq_listener_start(answer, nullptr);
}

// A copy of the change-request sample, a scaled clock and a private temporary folder.
class WqwZrCreds : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    const std::string zr_home = tmp_.path() + "/zrstore";
    std::filesystem::create_directories(zr_home);
    // Only the sample's database files are copied, so a test works on its own store and leaves the
    // sample unchanged.
    for (const auto& entry : std::filesystem::directory_iterator(ZRSTORE_SAMPLE_HOME)) {
      if (entry.path().extension() == ".zrdb") {
        std::filesystem::copy_file(entry.path(), zr_home + "/" + entry.path().filename().string());
      }
    }
    setenv("ZRSTORE_HOME", zr_home.c_str(), 1);
    WQW_ZrCredsManager manager;
    // The cache and its flag outlive a test, as they are static. Both are reset here so that no
    // test depends on which ran before it.
    manager.clear_all_creds();
    WQW_ZrCredsManager::set_caching_enabled(1);
    // The library keeps credentials of its own; one left there could log on without reaching the
    // callback under test.
    CMarlo_AdSession::ClearCachedCredentials();
  }
  void TearDown() override {
    WQW_ZrCredsManager().clear_all_creds();
    // Removing the callback keeps later tests from being prompted through a registration they did
    // not make.
    WQW_ZrCredsManager::unregister_zr_login_callback();
    CMarlo_AdSession::ClearCachedCredentials();
    unsetenv("ZRSTORE_HOME");
    unsetenv("TMPDIR");
  }
  // Runs `body` while a web response (with the test client behind its listener) is being written; the
  // response's bytes.
  template <class Body>
  std::string while_answering(Client& client, Body&& body) {
    // The client must be set before the hooks, because start_listener() and answer() both use it
    // without a null check.
    g_client = &client;
    set_interaction_hooks(start_listener, ireq_listener_stop, buffer_flush);
    std::ostringstream out;
    {
      // This inner scope destroys the response before the hooks are removed and the output is
      // read, so its last bytes are included and no question can arrive without a client.
      WCM_MemPool pool;
      WCM_Status status;
      WQW_RpcResponse response(&pool, &status, out, &facade_);
      body();
    }
    set_interaction_hooks(nullptr, nullptr, nullptr);
    g_client = nullptr;
    return out.str();
  }
  // Returns the value of one "name=value" line. The search includes the line end before the name,
  // so "Count" does not match inside "retryCount", and the message's first line cannot be found.
  static std::string element(const std::string& message, const std::string& name) {
    const size_t at = message.find("\n" + name + "=");
    if (at == std::string::npos) return "(none)";
    // The 2 skips the leading line end and the equals sign: for "\nretryCount=1\n" found at 0, the
    // name has 10 characters and the value starts at 12.
    const size_t start = at + name.size() + 2;
    // When no line end follows, the count becomes very large and substr() stops at the end of the
    // message.
    return message.substr(start, message.find('\n', start) - start);
  }

  wqweb_test::ScratchHome home_;
  kesh_test::ScratchDir tmp_;
  WQW_WQase facade_;
  WCM_MemPool pool_;
};

// The first answer gives alice a wrong password and the second the right one, so a single
// obtain_login() call has to go through its loop twice.
TEST_F(WqwZrCreds, AWrongAnswerBringsTheNextPromptWithTheCheckText) {
  Client client;
  client.answers = {{"ok", "alice", "sample-bob"}, {"ok", "alice", "sample-alice"}};
  CMarlo_ZRCredential credential;
  int result = -1;
  const std::string response = while_answering(
      client, [&] { EXPECT_EQ(WQW_ZrCredsManager().obtain_login("DEFCT", "SAMPL", credential, result), 0); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(client.questions.size(), 2u);
  // A position of 0 means the question starts with exactly these lines; elements added after them
  // are not compared.
  EXPECT_EQ(client.questions[0].find("MsgProtocol=ZrLogin\nMsgVersion=1.0\nuserDb=DEFCT\ndbSet=SAMPL\n"
                                     "lastErrorMsg=\nretryCount=0\n"),
            0u)
      << client.questions[0];
  EXPECT_EQ(element(client.questions[1], "retryCount"), "1");
  EXPECT_EQ(element(client.questions[1], "lastErrorMsg"),
            "The change-request user database \"DEFCT\" of \"SAMPL\" refused the log-on.\\n")
      << "the captured text, its line end escaped in the message";
  EXPECT_NE(response.find("Content-ID: InteractionRequest"), std::string::npos);
  EXPECT_EQ(response.find("sample-alice"), std::string::npos) << "no answer's text reaches the response";
  EXPECT_EQ(credential.GetPassword(), "sample-alice");

  CMarlo_ZRCredential cached;
  ASSERT_EQ(WQW_ZrCredsManager().get_creds("OTHER", "SAMPL", cached), 0) << "the valid answer is kept";
  EXPECT_EQ(cached.GetUserName(), "alice");
  EXPECT_EQ(cached.GetUserDbName(), "OTHER") << "the asked user database is set on the copy";
  // This client has no answers, so any prompt would be reported as a failure; the call can succeed
  // only from the cache.
  Client silent;
  CMarlo_ZRCredential again;
  while_answering(silent, [&] { WQW_ZrCredsManager().obtain_login("DEFCT", "SAMPL", again, result); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(silent.questions.empty()) << "a valid cached credential asks no one";
}

TEST_F(WqwZrCreds, CancelAndMalformedAnswersEndWithResultOne) {
  struct Case {
    const char* what;
    Answer answer;
    // Null marks a case that is expected to write to the internal error log instead.
    const char* message;  // the error the facade captured
  } cases[] = {
      {"cancel", {"cancel", "", ""}, "Unable to login to Zelvor: user canceled login operation.\n"},
      {"\"OK\" is no status", {"OK", "alice", "sample-alice"}, nullptr},
      {"ok without the answer", {"ok", "", ""}, nullptr},
  };
  for (const Case& c : cases) {
    Client client;
    client.answers = {c.answer};
    // Without this, a message captured in an earlier case could satisfy a later one.
    facade_.clear_msg_text();
    CMarlo_ZRCredential credential;
    // The value -1 is neither outcome, so the comparison below shows that the result was really
    // written.
    int result = -1;
    while_answering(client, [&] { WQW_ZrCredsManager().obtain_login("DEFCT", "SAMPL", credential, result); });
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(client.questions.size(), 1u) << c.what;
    // The database name is set before the prompt, so it is present although no answer was
    // accepted; the password stays empty because an incomplete reply is not copied.
    EXPECT_EQ(credential.GetUserDbName(), "DEFCT") << c.what;
    EXPECT_EQ(credential.GetPassword(), "") << c.what;
    if (c.message != nullptr) {
      const char* captured = facade_.msg_text(WQW_WQase::OUTPUT_ERROR, pool_);
      EXPECT_STREQ(captured != nullptr ? captured : "(null)", c.message);
    } else {
      EXPECT_NE(home_.read("log/internal_errors.log").find("Internal error detected."), std::string::npos)
          << c.what;
    }
  }
}

// The rows share one cache and build on each other, so their order matters: "replace" needs the
// entry made by "add", and the last row expects the cache that "replace" left.
TEST_F(WqwZrCreds, SetCredsKeepsReplacesOrIgnores) {
  struct Case {
    const char* what;
    int caching;
    CMarlo_ZRCredential credential;
    std::vector<std::string> cache;  // "<user>:<password>@<userdb>/<dbset>" after the call
  } cases[] = {
      {"add", 1, {"alice", "p1", "DEFCT", "SAMPL"}, {"alice:p1@DEFCT/SAMPL"}},
      {"the same again", 1, {"alice", "p1", "DEFCT", "SAMPL"}, {"alice:p1@DEFCT/SAMPL"}},
      {"another database set",
       1,
       {"bob", "p2", "DEFCT", "OTHER"},
       {"alice:p1@DEFCT/SAMPL", "bob:p2@DEFCT/OTHER"}},
      {"replace", 1, {"alice", "p3", "DEFCT", "SAMPL"}, {"alice:p3@DEFCT/SAMPL", "bob:p2@DEFCT/OTHER"}},
      {"caching off", 0, {"carol", "p4", "X", "Y"}, {"alice:p3@DEFCT/SAMPL", "bob:p2@DEFCT/OTHER"}},
  };
  WQW_ZrCredsManager manager;
  for (const Case& c : cases) {
    WQW_ZrCredsManager::set_caching_enabled(c.caching);
    EXPECT_EQ(manager.set_creds(c.credential), 0) << c.what;
    std::vector<std::string> cache;
    // The sets are probed in this order, which also fixes the order of the expected lists.
    for (const char* set : {"SAMPL", "OTHER", "Y"}) {
      CMarlo_ZRCredential found;
      // A null user database makes get_creds() blank that name in the copy, so the label below
      // supplies it from the set: X for Y, DEFCT for the others.
      if (manager.get_creds(nullptr, set, found) == 0) {
        cache.push_back(found.GetUserName() + ":" + found.GetPassword() + "@" +
                        (std::string(set) == "Y" ? "X" : "DEFCT") + "/" + found.GetDbSetName());
      }
    }
    EXPECT_EQ(cache, c.cache) << c.what;
  }
  EXPECT_EQ(WQW_ZrCredsManager::get_caching_enabled(), 0);
  CMarlo_ZRCredential none;
  EXPECT_EQ(manager.clear_all_creds(), 0);
  // 1002 is the not-found status that get_creds() returns, here because the cache was emptied.
  EXPECT_EQ(manager.get_creds("DEFCT", "SAMPL", none), 1002);
}

// Covers the whole path from a session's log-on through the registered callback to the prompt and
// back, where the other tests call the manager directly.
TEST_F(WqwZrCreds, ALogOnFromARecordReachesTheRegisteredCallback) {
  WQW_ZrCredsManager::register_zr_login_callback();
  WQW_ZrCredsManager::set_caching_enabled(0);
  Client client;
  client.answers = {{"ok", "alice", "sample-alice"}};
  CMarlo_CoreSession session;
  int code = -1;
  while_answering(client, [&] {
    // Only the record and its user database are given here; the database set seen in the question
    // is filled in on the library's side.
    code = session.Init_AutoLogonFromZREntityID(SUM_ZREntityID("DEFCT00000001", "Defect", "DEFCT"));
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(session.IsLoggedOn());
  ASSERT_EQ(client.questions.size(), 1u);
  EXPECT_EQ(element(client.questions[0], "dbSet"), "SAMPL");
  CMarlo_ZRCredential cached;
  EXPECT_EQ(WQW_ZrCredsManager().get_creds("DEFCT", "SAMPL", cached), 1002) << "caching was off";
}

}  // namespace
