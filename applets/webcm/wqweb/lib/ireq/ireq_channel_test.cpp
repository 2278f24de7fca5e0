/*
 * Drives the interaction-request channel from question to answer with a scripted client, once
 * through trigger runs and once through an in-process requester. A question reaches the listener
 * callback, which records it and may write a reply file, and the tests then check the exit status,
 * the response text and the state of the channel. Callbacks find their script through a global
 * pointer, so it must be set before a question can arrive and cleared only after the listener has
 * stopped. Hooks, environment variables and the listener are process-wide, so what one test sets
 * must be undone for the next.
 */
#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_keepalive_flush.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

// How the test's client answers each question that reaches the listener.
struct Client {
  std::string type = "Message";  // "" answers nothing
  bool wrong_seq_id = false;
  std::vector<std::string> questions;  // every message text the listener received, keep-alives included
  wqw_question_callback_t writer_callback = nullptr;
  void* writer = nullptr;
};

// Points at a local of the running test, and only while run_trigger is active; the callbacks use
// it without a null check.
Client* g_client = nullptr;

// The listener callback: the response writer turns the question into parts; then the client answers.
int answer(const char* text, void*) {
  Client& c = *g_client;
  c.questions.push_back(text);
  // The writer gets the text before the early return below, so keep-alives reach the response too,
  // although they get no answer.
  c.writer_callback(text, c.writer);
  WCM_MemPool pool;
  ireq_msg_t* question = ireq_msg_from_string(pool.get_area(), text);
  const char* connection = nullptr;
  const char* seq = nullptr;
  if (c.type.empty() || question == nullptr ||
      !ireq_msg_get_element(question, IREQ_MSG_CONNECTION, &connection) ||
      !ireq_msg_get_element(question, IREQ_MSG_SEQ_ID, &seq)) {
    return 0;  // keep-alives carry no connection
  }
  ireq_msg_t* reply = ireq_msg_create(pool.get_area(), "VcsTrigger", "1.0", 4);
  // The requester accepts a reply only under its own sequence id, so a good answer echoes the one
  // from the question.
  ireq_msg_add_element(reply, IREQ_MSG_SEQ_ID, c.wrong_seq_id ? "1:99" : seq);
  ireq_msg_add_element(reply, IREQ_MSG_TYPE, c.type.c_str());
  char* reply_text = nullptr;
  ireq_msg_to_string(reply, pool.get_area(), &reply_text);
  EXPECT_EQ(ireq_response_send(reply_text, connection), 0);
  return 0;
}

// Bridges two callback shapes: the writer's callback and argument are stored in the client, and
// the listener is registered with a null argument because answer reads g_client. Both fields must
// be set before the listener starts, since a question may follow at once.
int start_listener(wqw_question_callback_t callback, void* writer) {
  g_client->writer_callback = callback;
  g_client->writer = writer;
  return ireq_listener_start(answer, nullptr);
}

// A web response alive while the stand-in runs one "ask" trigger; the trigger program's standard error is
// kept.
struct TriggerRun {
  int exit_status = -1;
  std::string response;
  std::string trigger_errors;
};

// The hooks go in before the response is built. The inner scope then ends the response, which
// stops the listener, before the output is read and before the hooks and g_client are cleared.
TriggerRun run_trigger(Client& client, const std::string& scratch) {
  g_client = &client;
  set_interaction_hooks(start_listener, ireq_listener_stop, buffer_flush);
  TriggerRun run;
  std::ostringstream out;
  {
    WCM_MemPool pool;
    WCM_Status status;
    WQW_RpcResponse response(&pool, &status, out, nullptr);
    const std::string errors = scratch + "/trigger.err";
    // The trigger is a separate program that inherits descriptor 2, so the redirection is made on
    // the descriptor; swapping a C++ stream buffer would not reach it.
    const int saved = dup(2);
    // Truncating matters when one test runs several triggers in the same scratch folder: each run
    // then sees only its own errors.
    const int fd = open(errors.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    close(fd);
    EXPECT_EQ(vob_cb_trig_run("Proceed?", &run.exit_status), 0);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    run.trigger_errors = text.str();
  }
  set_interaction_hooks(nullptr, nullptr, nullptr);
  g_client = nullptr;
  run.response = out.str();
  return run;
}

class IreqChannel : public ::testing::Test {
 protected:
  // The scratch members are built before this body runs, so the path is ready for TMPDIR. Clearing
  // the other variables gives each test the defaults, such as the plain "TimeOut=300".
  IreqChannel() {
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    unsetenv("WQRC_CGI_BUFFER_SIZE");
    unsetenv("IREQ_REQUEST_TIMEOUT");
    unsetenv("IREQ_REQUEST_TIMEOUT_DELTA");
  }
  ~IreqChannel() override { unsetenv("TMPDIR"); }
  wqweb_test::ScratchHome home_;  // scaled clock
  kesh_test::ScratchDir tmp_;
};

// The length is that of the whole filler text: 31 bytes of protocol line, 15 of version line, 6
// for "DUMMY=", 136000 of padding and a final newline make 136053.
const char k_filler_part[] =
    "Content-ID: InteractionRequest\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 136053\r\n";

TEST_F(IreqChannel, TriggerQuestionBecomesAPartAndItsAnswerEndsTheTrigger) {
  Client client;
  const TriggerRun run = run_trigger(client, tmp_.path());
  EXPECT_EQ(run.exit_status, 0) << run.trigger_errors;
  ASSERT_EQ(client.questions.size(), 1u);
  const std::string& question = client.questions[0];
  EXPECT_EQ(question.find("MsgProtocol=VcsTrigger\nMsgVersion=1.0\nQuestion=Proceed?\nMsgConnection="), 0u);
  EXPECT_NE(question.find("\nMsgSeqID="), std::string::npos);
  EXPECT_NE(question.find("\nTimeOut=300\n"), std::string::npos);
  // Content-Length counts the question text alone; the line break after it belongs to the part
  // separator.
  const size_t part = run.response.find(
      "Content-ID: InteractionRequest\r\nContent-Type: text/plain;charset=UTF-8\r\n"
      "Content-Length: " +
      std::to_string(question.size()) + "\r\n\r\n" + question + "\r\n");
  ASSERT_NE(part, std::string::npos);
  // Searching from beyond the question's part proves the order: the filler must follow the
  // question it pushes out.
  const size_t filler = run.response.find(k_filler_part, part + 1);
  ASSERT_NE(filler, std::string::npos);
  EXPECT_NE(run.response.find("MsgProtocol=PROTOCOL_KEEPALIVE\nMsgVersion=1.0\nDUMMY=" +
                                  std::string(136000, 'x') + "\n\r\n--",
                              filler),
            std::string::npos);
  EXPECT_LT(filler, run.response.find("Content-ID: Status"));
  EXPECT_EQ(std::string(std::getenv("IREQ_REQUEST_FILENAME")), "\"\"")
      << "the listener stopped with the response";
  // Presence does not depend on a running listener: it is still reported after the stop.
  EXPECT_TRUE(ireq_channel_present());
}

TEST_F(IreqChannel, RefusedAnswersFailTheTrigger) {
  struct Case {
    const char* name;
    const char* type;
    bool wrong_seq_id;
    const char* printed;
  };
  // The client never adds an error text, hence the empty parentheses. The second case keeps the
  // type "Message", so the sequence id alone causes the refusal.
  const Case cases[] = {
      {"an error without a text", "Error", false, "Client message reported error: ()\n"},
      {"another sequence id", "Message", true, "Client message had wrong sequence id: Expected "},
  };
  for (const Case& c : cases) {
    Client client;
    client.type = c.type;
    client.wrong_seq_id = c.wrong_seq_id;
    const TriggerRun run = run_trigger(client, tmp_.path());
    EXPECT_NE(run.exit_status, 0) << c.name;
    EXPECT_NE(run.trigger_errors.find(c.printed), std::string::npos) << c.name << ": " << run.trigger_errors;
    if (c.wrong_seq_id) {
      EXPECT_NE(run.trigger_errors.find(" received 1:99\n"), std::string::npos) << run.trigger_errors;
    }
  }
}

// The limit is the time-out plus twice the margin: 300 + 2 * 15 = 330 seconds. The fifth
// keep-alive goes out at 300; a sixth would be due at 360, after the requester has given up.
TEST_F(IreqChannel, UnansweredQuestionSendsKeepalivesUntilTheTimeOutAndMargins) {
  setenv("IREQ_REQUEST_TIMEOUT", "300", 1);
  setenv("IREQ_REQUEST_TIMEOUT_DELTA", "15", 1);
  Client client;
  client.type = "";
  const TriggerRun run = run_trigger(client, tmp_.path());
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.trigger_errors.find("Timed out - no user response received within 330 seconds\n"),
            std::string::npos)
      << run.trigger_errors;
  ASSERT_EQ(client.questions.size(), 6u) << "the question, then one keep-alive at 60, 120, 180, 240 and 300";
  EXPECT_NE(client.questions[0].find("\nTimeOut=300,15\n"), std::string::npos);
  for (size_t i = 1; i < client.questions.size(); ++i) {
    EXPECT_EQ(client.questions[i], "MsgProtocol=PROTOCOL_KEEPALIVE\nMsgVersion=1.0\n");
  }
  unsetenv("IREQ_REQUEST_TIMEOUT");
  unsetenv("IREQ_REQUEST_TIMEOUT_DELTA");
}

// The filler is built once per process: a fresh process reads the setting.
int run_without_filler() {
  // Runs in a child process that can report only through its exit status, so the checks collapse
  // into 0 or 1. The buffer size must be set before the first response builds the filler.
  wqweb_test::ScratchHome home;
  kesh_test::ScratchDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  setenv("WQRC_CGI_BUFFER_SIZE", "0", 1);
  Client client;
  const TriggerRun run = run_trigger(client, tmp.path());
  const bool ok = run.exit_status == 0 && run.response.find("Content-Length: 136053") == std::string::npos &&
                  kesh_test::count_of(run.response, "Content-ID: InteractionRequest") == 1;
  return ok ? 0 : 1;
}

TEST(IreqChannelFreshProcess, NoFillerPartWhenTheBufferSizeIsZero) {
  // This style starts the test program anew for the child. A plain fork would inherit a filler
  // already built by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(run_without_filler()), ::testing::ExitedWithCode(0), "");
}

TEST_F(IreqChannel, AnswerAddressedOutsideTheChannelFolderWritesNothing) {
  // The version-control server's way in.
  ASSERT_EQ(WQW_ZrCredsManager::ireq_start_listener([](const char*, void*) { return 0; }, nullptr), 0);
  const std::string request_file = std::getenv("IREQ_REQUEST_FILENAME");
  ireq_listener_t registration;
  ASSERT_EQ(ireq_listener_get(&registration), 0);
  EXPECT_EQ(registration.proc, &file_callback);
  EXPECT_EQ(registration.file, request_file);
  EXPECT_EQ(registration.interval, 500);
  // The channel folder is taken from the exported request file name, which lies directly inside
  // it.
  const std::string folder = request_file.substr(0, request_file.rfind('/'));
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char reply[256];
  ASSERT_EQ(ireq_make_reply_filename(reply, sizeof reply), 0);
  EXPECT_EQ(std::string(reply).rfind(folder + "/wqrc_ireq", 0), 0u);
  // Each name defeats a different shortcut: a plain outside path, a climb out through "..", the
  // folder without a file name, a sibling whose name merely begins with the folder's, and a
  // relative name.
  const std::string outside[] = {tmp_.path() + "/planted", folder + "/../planted", folder + "/",
                                 folder + "x/a", "relative"};
  for (const std::string& name : outside) {
    EXPECT_EQ(WQW_ZrCredsManager::ireq_send_response("MsgType=Message\n", name.c_str()), 1) << name;
  }
  EXPECT_NE(access((tmp_.path() + "/planted").c_str(), F_OK), 0);
  ASSERT_EQ(ireq_response_send("MsgType=Message\n", reply), 0);
  ASSERT_EQ(lstat(reply, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(reply);
  std::string hex;
  in >> hex;
  // Two digits for each of the 16 bytes: "4d" is the first "M" and "0a" the closing newline.
  EXPECT_EQ(hex, "4d7367547970653d4d6573736167650a") << "hex of the reply text";
  WQW_ZrCredsManager::ireq_stop_listener();
  ASSERT_EQ(ireq_listener_get(&registration), 0);
  EXPECT_EQ(registration.proc, nullptr);
}

// An in-process requester waits through the wait hook, its question open meanwhile. What runs during the
// wait may start and stop listeners of its own (the hook here does, then answers the question): afterwards
// the listener that was in place is back, request file and all, and takes the next question.
struct HookedWait {
  std::vector<std::string> questions;  // those the first listener received
  int waits = 0;
  bool open_while_waiting = false;
};
HookedWait* g_hooked = nullptr;

// Records without answering, so the requester finds no reply file and has to enter the wait hook.
int keep_question(const char* text, void*) {
  g_hooked->questions.push_back(text);
  return 0;
}

// Returns void because the ASSERT macros need that; answering_wait supplies the hook's result.
void answer_in_wait(int seconds) {
  HookedWait& h = *g_hooked;
  EXPECT_EQ(seconds, 1);
  ++h.waits;
  h.open_while_waiting = ireq_question_open() == 1;
  // Stops the test's listener, then starts and stops another, so none is left when the hook
  // returns and only the requester can bring the first one back.
  ireq_listener_stop();
  ASSERT_EQ(ireq_listener_start([](const char*, void*) { return 0; }, nullptr), 0);
  ireq_listener_stop();
  WCM_MemPool pool;
  ireq_msg_t* question = ireq_msg_from_string(pool.get_area(), h.questions.back().c_str());
  const char* connection = nullptr;
  const char* seq = nullptr;
  ASSERT_TRUE(ireq_msg_get_element(question, IREQ_MSG_CONNECTION, &connection));
  ASSERT_TRUE(ireq_msg_get_element(question, IREQ_MSG_SEQ_ID, &seq));
  ireq_msg_t* reply = ireq_msg_create(pool.get_area(), "P", "1.0", 4);
  ireq_msg_add_element(reply, IREQ_MSG_SEQ_ID, seq);
  ireq_msg_add_element(reply, IREQ_MSG_TYPE, "Message");
  ireq_msg_add_element(reply, "answer", "yes");
  char* reply_text = nullptr;
  ireq_msg_to_string(reply, pool.get_area(), &reply_text);
  EXPECT_EQ(ireq_response_send(reply_text, connection), 0);
}

int answering_wait(int seconds) {
  answer_in_wait(seconds);
  // Going on makes the requester look again and find the reply just written; 0 would make it give
  // up.
  return 1;
}

TEST_F(IreqChannel, AWaitThatStopsTheListenerLeavesItAsItWas) {
  HookedWait hooked;
  g_hooked = &hooked;
  ASSERT_EQ(ireq_listener_start(keep_question, nullptr), 0);
  const std::string request_file = std::getenv("IREQ_REQUEST_FILENAME");
  ireq_set_wait_hook(answering_wait);
  EXPECT_EQ(ireq_question_open(), 0);
  // The second round is the real proof: had the first listener not been put back, its question
  // count would stay at 1 instead of reaching 2.
  for (int i = 1; i <= 2; ++i) {
    WCM_MemPool pool;
    ireq_msg_t* request = ireq_msg_create(pool.get_area(), "P", "1.0", 4);
    ireq_msg_t* reply = nullptr;
    ASSERT_EQ(ireq_request_send("P", "1.0", pool.get_area(), request, &reply, 300), 0);
    const char* answer = nullptr;
    EXPECT_TRUE(ireq_msg_get_element(reply, "answer", &answer));
    EXPECT_EQ(hooked.questions.size(), static_cast<size_t>(i)) << "the first listener took the question";
    EXPECT_EQ(hooked.waits, i);
    EXPECT_TRUE(hooked.open_while_waiting);
    EXPECT_EQ(ireq_question_open(), 0);
    EXPECT_EQ(std::string(std::getenv("IREQ_REQUEST_FILENAME")), request_file);
    ireq_listener_t registration;
    ASSERT_EQ(ireq_listener_get(&registration), 0);
    EXPECT_EQ(registration.proc, &file_callback);
    EXPECT_EQ(registration.file, request_file);
  }
  // Hook and listener go before g_hooked is cleared, as both callbacks dereference it.
  ireq_set_wait_hook(nullptr);
  ireq_listener_stop();
  g_hooked = nullptr;
}

}  // namespace
