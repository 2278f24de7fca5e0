// The program's interaction-request handler in this process, over the web library's real channel: the
// "Error" answers a requester gets when a call cannot take its question, the refusal of what is not a
// message, the listener a suspended call gets back when a nested call ends, and the time-out test hook.
#include "server/tav/wqrpc/wq_ireq_handler.h"

#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/strutl.h"

namespace WqRpc {
namespace {

int ignore_request(const char*, void*) { return 0; }

// A row of the given interaction kind.
TavRpc::ProcedureEntry row_of_kind(int32_t kind) {
  return {nullptr, nullptr, 0, nullptr, nullptr, L"make_label", {}, kind, 0};
}

// Stands for the transport of the call being served; only its address is used here.
SVCXPRT* some_transport() {
  static char place;
  return reinterpret_cast<SVCXPRT*>(&place);
}

// The answer written to a reply file of the channel, as name and value pairs.
std::map<std::string, std::string> read_answer(const std::string& file) {
  std::map<std::string, std::string> out;
  stg_area_t area = stg_create_area(0);
  char* text = nullptr;
  if (ireq_read_file(file.c_str(), area, &text) == 0 && text != nullptr) {
    std::string decoded(2 * std::string(text).size() + 1, '\0');
    if (strutl_extract_tail(text, &decoded[0], decoded.size()) == 0) {
      if (ireq_msg_t* msg = ireq_msg_from_string(area, decoded.c_str())) {
        int position = -1;
        while (const char* name = ireq_msg_next_key(msg, &position)) {
          const char* value = nullptr;
          ireq_msg_get_element(msg, name, &value);
          out[name] = value != nullptr ? value : "";
        }
      }
    }
  }
  stg_delete_area(area);
  return out;
}

class WqIreqHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The channel folder of this process, and the request file a listener names.
    ASSERT_EQ(ireq_listener_start(ignore_request, nullptr), 0);
    ireq_listener_stop();
    setenv("IREQ_REQUEST_FILENAME", (folder() + "/probe").c_str(), 1);
  }
  void TearDown() override { ireq_listener_stop(); }

  static std::string folder() {
    ireq_listener_start(ignore_request, nullptr);
    std::string file = std::getenv("IREQ_REQUEST_FILENAME");
    ireq_listener_stop();
    return file.substr(0, file.rfind('/'));
  }
  // A question of a trigger process with a fresh reply file.
  std::string question(std::string& reply_file) const {
    char name[256];
    EXPECT_EQ(ireq_make_reply_filename(name, sizeof name), 0);
    reply_file = name;
    return "MsgProtocol=VcsTrigger\nMsgVersion=1.0\nQuestion=Lock?\nMsgConnection=" + reply_file +
           "\nMsgSeqID=4711:3\nTimeOut=300\n";
  }
};

// A question for a call whose callbacks are off, or that refuses questions, is answered at once with an
// "Error" naming message 89 and carrying the question's routing elements; the question is taken (1).
TEST_F(WqIreqHandlerTest, QuestionsACallCannotTakeGetAnErrorAnswer) {
  struct Case {
    const char* what;
    int32_t kind;
    bool inhibit;
  };
  for (const Case& c :
       {Case{"callbacks off", TavRpc::IREQ_NONE, false}, Case{"resume call", TavRpc::IREQ_RESUME, false},
        Case{"inhibited", TavRpc::IREQ_IN_HANDLER, true}}) {
    SCOPED_TRACE(c.what);
    const TavRpc::ProcedureEntry row = row_of_kind(c.kind);
    WqIreqHandler* handler = new WqIreqHandler(some_transport(), &row);
    if (c.inhibit) handler->set_inhibited();
    std::string reply_file;
    const std::string text = question(reply_file);
    EXPECT_EQ(WqIreqHandler::ireq_listener_callback(text.c_str(), const_cast<char*>(handler->resume_key())),
              1);
    std::map<std::string, std::string> answer = read_answer(reply_file);
    EXPECT_EQ(answer["MsgType"], "Error");
    EXPECT_EQ(answer["ErrorMessage"],
              "TXLSV0885E Interaction request occurred while requests are inhibited or not enabled.");
    EXPECT_EQ(answer["MsgProtocol"], "VcsTrigger");
    EXPECT_EQ(answer["MsgVersion"], "1.0");
    EXPECT_EQ(answer["MsgConnection"], reply_file);
    EXPECT_EQ(answer["MsgSeqID"], "4711:3");
    handler->release();
    delete handler;
  }
  EXPECT_EQ(TavRpc::IreqHandler::handler_count(), 0);
}

// What is not a message with a protocol, or names no handler, fails the call that is running; an "Error"
// answer needs the question's routing elements, and its reply file must lie in this process's channel.
TEST_F(WqIreqHandlerTest, UnusableQuestionsFailTheRunningCall) {
  const TavRpc::ProcedureEntry row = row_of_kind(TavRpc::IREQ_NONE);
  WqIreqHandler* handler = new WqIreqHandler(some_transport(), &row);
  char* key = const_cast<char*>(handler->resume_key());
  struct Case {
    const char* what;
    std::string text;
    char* key;
    const char* message;
  };
  const Case cases[] = {
      {"no protocol", "MsgVersion=1.0\n", key, "TXLSV0886E"},
      {"not a message", "no equals sign", key, "TXLSV0886E"},
      {"no handler of the key", "MsgProtocol=VcsTrigger\n", const_cast<char*>("1.0.999999"), "TXLSV0872E"},
      {"no connection", "MsgProtocol=VcsTrigger\nMsgVersion=1.0\nMsgSeqID=1:1\n", key,
       "TXLSV0888E Unable to find required message element (MsgConnection)"},
      {"a reply file elsewhere",
       "MsgProtocol=VcsTrigger\nMsgVersion=1.0\nMsgConnection=/tmp/elsewhere\nMsgSeqID=1:1\n", key,
       "TXLSV0890E Unable to write interaction response to temporary file '/tmp/elsewhere'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      WqIreqHandler::ireq_listener_callback(c.text.c_str(), c.key);
      ADD_FAILURE() << "no failure";
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), 71);
      const std::string text = e.msg().utf8_str().std_str();
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
  handler->release();
  delete handler;
}

// A nested call that listened for questions gives the listener back to the suspended call when it ends; a
// resume call leaves the listener as it is.
TEST_F(WqIreqHandlerTest, ReleasingANestedCallGivesTheOuterCallItsListenerBack) {
  const TavRpc::ProcedureEntry outer_row = row_of_kind(TavRpc::IREQ_IN_REPLY);
  const TavRpc::ProcedureEntry nested_row = row_of_kind(TavRpc::IREQ_IN_HANDLER);
  const TavRpc::ProcedureEntry resume_row = row_of_kind(TavRpc::IREQ_RESUME);
  WqIreqHandler* outer = new WqIreqHandler(some_transport(), &outer_row);
  const std::string outer_file = std::getenv("IREQ_REQUEST_FILENAME");
  EXPECT_EQ(std::string(std::getenv("IREQ_REQUEST_KEEPALIVE")), "0");
  WqIreqHandler* nested = new WqIreqHandler(some_transport(), &nested_row);
  const std::string nested_file = std::getenv("IREQ_REQUEST_FILENAME");
  EXPECT_NE(nested_file, outer_file);
  nested->release();
  delete nested;
  ireq_listener_t listener{};
  ASSERT_EQ(ireq_listener_get(&listener), 0);
  EXPECT_NE(listener.proc, nullptr) << "the outer call listens again";
  EXPECT_EQ(std::string(std::getenv("IREQ_REQUEST_FILENAME")), listener.file);

  WqIreqHandler* resume = new WqIreqHandler(some_transport(), &resume_row);
  resume->release();
  delete resume;
  ASSERT_EQ(ireq_listener_get(&listener), 0);
  EXPECT_NE(listener.proc, nullptr);

  outer->release();
  delete outer;
  ASSERT_EQ(ireq_listener_get(&listener), 0);
  EXPECT_EQ(listener.proc, nullptr);
  EXPECT_EQ(std::string(std::getenv("IREQ_REQUEST_KEEPALIVE")), "1");
  EXPECT_EQ(TavRpc::IreqHandler::handler_count(), 0);
}

// The time-out test hook: pairs "name:value" separated by ";", read until one lacks its ":"; a target pair
// naming another target or a protocol pair not holding the message's protocol ends it with 0; a match waits
// factor x delta + timeout seconds of the scaled clock.
TEST_F(WqIreqHandlerTest, TimeOutTestWaitsOnlyForItsTargetAndProtocol) {
  setenv("VCSTORE_TIME_SCALE", "0.0001", 1);
  struct Case {
    const char* what;
    const char* timeout;  // IREQ_REQUEST_TIMEOUT, null: unset
    const char* pairs;    // TimeOutTest, null: none
    int expected;
  };
  const Case cases[] = {
      {"target and protocol", "10", "target:backend/resume_callback;protocol:Wqprompt", 55},
      {"protocol first, in a longer list", "10",
       "protocol:VcsTrigger,Wqprompt;target:backend/resume_callback", 55},
      {"another target", "10", "target:backend/other;protocol:Wqprompt", 0},
      {"another protocol", "10", "target:backend/resume_callback;protocol:ZrLogin", 0},
      {"no target pair", "10", "protocol:Wqprompt", 0},
      {"a pair without its colon ends the list", "10", "garbage;target:backend/resume_callback", 0},
      {"other names passed over", "10", "colour:blue;target:backend/resume_callback", 55},
      {"empty pairs", "10", "", 0},
      {"no TimeOutTest", "10", nullptr, 0},
      {"no time-out", nullptr, "target:backend/resume_callback", 0},
      {"a time-out without a number", "x", "target:backend/resume_callback", 0},
  };
  setenv("IREQ_REQUEST_TIMEOUT_DELTA", "15", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.timeout != nullptr) {
      setenv("IREQ_REQUEST_TIMEOUT", c.timeout, 1);
    } else {
      unsetenv("IREQ_REQUEST_TIMEOUT");
    }
    std::string text = "MsgProtocol=Wqprompt\nMsgVersion=1.0\n";
    if (c.pairs != nullptr) text += std::string("TimeOutTest=") + c.pairs + "\n";
    EXPECT_EQ(WqIreqHandler::perform_timeout_test(text.c_str(), "backend/resume_callback", 3), c.expected);
  }
  unsetenv("IREQ_REQUEST_TIMEOUT");
  unsetenv("IREQ_REQUEST_TIMEOUT_DELTA");
  unsetenv("VCSTORE_TIME_SCALE");
}

// The list holds the 20 newest handlers: a 21st pushes the oldest out (its call still releases it), the
// newest answers a look-up without a key, and a key names its own handler.
TEST_F(WqIreqHandlerTest, TheHandlerListKeepsTheTwentyNewest) {
  const TavRpc::ProcedureEntry row = row_of_kind(TavRpc::IREQ_NONE);
  std::vector<WqIreqHandler*> handlers;
  for (int i = 0; i < 21; ++i) handlers.push_back(new WqIreqHandler(some_transport(), &row));
  EXPECT_EQ(TavRpc::IreqHandler::handler_count(), 20);
  EXPECT_EQ(TavRpc::IreqHandler::lookup(nullptr), handlers.back());
  // Calls served one after another on one loop share a sequence number here; the oldest listed one answers.
  EXPECT_EQ(TavRpc::IreqHandler::lookup(handlers.back()->resume_key()), handlers[1]);
  EXPECT_EQ(TavRpc::IreqHandler::lookup("no such key"), nullptr);
  for (WqIreqHandler* handler : handlers) {
    handler->release();
    delete handler;
  }
  EXPECT_EQ(TavRpc::IreqHandler::handler_count(), 0);
  EXPECT_EQ(TavRpc::IreqHandler::lookup(nullptr), nullptr);
}

}  // namespace
}  // namespace WqRpc
