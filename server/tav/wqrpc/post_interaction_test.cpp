// A question asked inside a post, through the real program as alice: the change-request stream's records are
// read as a change-request user, so without cached credentials the operation's login prompt goes out as an
// "InteractionRequest" part in the middle of the post's streamed response, and the post waits. The answer
// comes as a post of its own on another connection (interaction_response_rpc), which the server serves while
// the first waits; the first post then goes on with the answer.
#include "server/tav/wqrpc/ireq_wire_test_support.h"
#include "server/tav/wqrpc/post_test_support.h"
#include "server/tav/wqrpc/props/props_reply_reader.h"
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::Item;
using wqrpc_test::OperationsOverTheWire;
using wqrpc_test::post_arguments;
using wqrpc_test::Question;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::url_encoded;
using wqweb_test::ResponsePart;
using Ids = std::vector<std::string>;

const char k_my_activities[] = "WQW_WQase::get_my_activities_rpc";
const char k_answer[] = "WQW_WQase::interaction_response_rpc";
const char k_tracked[] = "stream=stream:Tracked_Integration@\\samplepvob\n";
constexpr int32_t kChunk = 4096;
// How long a read of the streamed reply may wait for its next fragment.
constexpr int kFragmentGuardMs = 60000;

uint32_t word_at(const wire::Bytes& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

// A post's reply read as it streams: the record's fragments as they come, the response text of the whole
// chunks read so far.
class StreamedPost {
 public:
  explicit StreamedPost(int fd) : fd_(fd) {}

  // Reads one more fragment; false when none came in time or the reply has ended.
  bool read_fragment() {
    if (ended_) return false;
    uint8_t head[4];
    if (!wire::read_exact(fd_, head, 4, kFragmentGuardMs)) return false;
    const uint32_t mark = word_at(wire::Bytes(head, head + 4), 0);
    const size_t n = mark & 0x7FFFFFFFu;
    const size_t at = record_.size();
    record_.resize(at + n);
    if (n > 0 && !wire::read_exact(fd_, record_.data() + at, n, kFragmentGuardMs)) return false;
    ended_ = (mark & 0x80000000u) != 0;
    return true;
  }
  bool ended() const { return ended_; }

  // The response so far: after the accepted reply's header (no verifier) and the result's FALSE, every
  // chunk (FALSE, length, bytes) read whole.
  std::string text() const {
    constexpr size_t kFirstChunk = 28;
    std::string out;
    if (record_.size() < kFirstChunk || word_at(record_, 8) != 0 || word_at(record_, 20) != 0 ||
        word_at(record_, 24) != 0)
      return out;
    for (size_t at = kFirstChunk; at + 8 <= record_.size();) {
      const size_t n = word_at(record_, at + 4);
      const size_t padded = (n + 3) / 4 * 4;
      if (word_at(record_, at) != 0 || at + 8 + padded > record_.size()) break;
      out.append(reinterpret_cast<const char*>(record_.data()) + at + 8, n);
      at += 8 + padded;
    }
    return out;
  }

 private:
  int fd_;
  wire::Bytes record_;
  bool ended_ = false;
};

// The questions of the response so far: the bodies of the whole "InteractionRequest" parts that are
// change-request login prompts (the filler parts and keep-alives are not), as messages of name=value lines.
std::vector<Question> login_questions(const std::string& text) {
  static const std::string id = "Content-ID: InteractionRequest\r\n";
  static const std::string length = "Content-Length: ";
  std::vector<Question> out;
  for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + id.size())) {
    const size_t head_end = text.find("\r\n\r\n", at);
    const size_t field = text.find(length, at);
    if (head_end == std::string::npos || field == std::string::npos || field > head_end) break;
    const size_t size = std::stoul(text.substr(field + length.size()));
    if (head_end + 4 + size > text.size()) break;
    const std::string body = text.substr(head_end + 4, size);
    if (body.compare(0, 20, "MsgProtocol=ZrLogin\n") != 0) continue;
    Question q;
    for (size_t line = 0; line < body.size();) {
      size_t end = body.find('\n', line);
      if (end == std::string::npos) end = body.size();
      const std::string pair = body.substr(line, end - line);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos) q.elements.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
      line = end + 1;
    }
    out.push_back(q);
  }
  return out;
}

// The answer to a login prompt: the routing of the question, then the elements.
std::string answer_arguments(const Question& q, const std::string& elements) {
  return "MsgProtocol=" + q.value("MsgProtocol") + "\nMsgVersion=" + q.value("MsgVersion") +
         "\nMsgConnection=" + q.value("MsgConnection") + "\nMsgSeqID=" + q.value("MsgSeqID") +
         "\nMsgType=Message\n" + elements;
}

const char k_good_login[] = "status=ok\nuserName=alice\npassword=sample-alice\nuserDb=DEFCT\ndbSet=SAMPL\n";
const char k_wrong_login[] = "status=ok\nuserName=alice\npassword=not-hers\nuserDb=DEFCT\ndbSet=SAMPL\n";

class QuestionInAPost : public OperationsOverTheWire {
 protected:
  // The factor of the stand-in's clock in the server (VCSTORE_TIME_SCALE), or null for real seconds.
  virtual const char* time_scale() const { return nullptr; }
  std::vector<std::string> environment() const override {
    std::vector<std::string> extra{"ZRSTORE_HOME=" + zr_home()};
    if (time_scale() != nullptr) extra.push_back(std::string("VCSTORE_TIME_SCALE=") + time_scale());
    return site_.environment(extra);
  }
  // Sends the listing of the change-request stream's records on the first connection, without reading the
  // reply.
  void send_listing() {
    const std::string query =
        std::string("rpc=") + url_encoded(k_my_activities) + "&rpcargs=" + url_encoded(k_tracked);
    ASSERT_TRUE(connection_.send_call(++xid_, wqrpc_test::kPost, post_arguments(kChunk, get(query), {})));
  }
  // Reads the first post's reply on until it holds `count` questions; the last of them.
  Question read_question(StreamedPost& reply, size_t count) {
    std::vector<Question> questions = login_questions(reply.text());
    while (questions.size() < count && reply.read_fragment()) questions = login_questions(reply.text());
    EXPECT_EQ(questions.size(), count) << reply.text().substr(0, 2000);
    return questions.size() >= count ? questions[count - 1] : Question();
  }
  // A post on a connection of its own: the parts of its response.
  std::vector<ResponsePart> post_on_another_connection(const char* rpc, const std::string& rpcargs) {
    RpcConnection other;
    RpcReply reply;
    const std::string query = std::string("rpc=") + url_encoded(rpc) + "&rpcargs=" + url_encoded(rpcargs);
    EXPECT_TRUE(other.connect_to("127.0.0.1", server_.port()));
    EXPECT_TRUE(other.call(++xid_, wqrpc_test::kPost, post_arguments(kChunk, get(query), {}), reply))
        << server_.standard_error();
    return wqweb_test::response_parts(wqrpc_test::read_post_reply(reply, kChunk).text);
  }
  // The server answers a null call on a connection of its own.
  bool answers_a_null_call() {
    RpcConnection fresh;
    RpcReply reply;
    return fresh.connect_to("127.0.0.1", server_.port()) && fresh.call(++xid_, 0, "", reply) &&
           reply.accept_stat == wqrpc_test::SUCCESS;
  }
  // Reads the first post's reply to its end: its parts.
  static std::vector<ResponsePart> rest_of(StreamedPost& reply) {
    while (reply.read_fragment()) {
    }
    EXPECT_TRUE(reply.ended());
    EXPECT_EQ(wqweb_test::mail_parser_problems(reply.text()), "");
    return wqweb_test::response_parts(reply.text());
  }
  static Ids ids_after_questions(const std::vector<ResponsePart>& parts) {
    Ids out;
    for (const ResponsePart& p : parts)
      if (p.header("Content-ID") != "InteractionRequest") out.push_back(p.header("Content-ID"));
    return out;
  }
};

// The prompt reaches the client while the post runs; each answer comes as a post on a second connection
// and is confirmed there while the first post still waits (a null call on a third connection is answered
// too). A wrong password asks again on the same stream; "cancel" ends the listing without
// records; the right credentials let it list the records, and they are kept: the next listing asks nobody.
TEST_F(QuestionInAPost, TheAnswerComesInAnotherPostWhileTheFirstWaits) {
  struct Case {
    const char* what;
    std::vector<const char*> answers;
    Ids parts;
    const char* status;
    const char* text;  // a text of the Status part
  };
  const Case cases[] = {
      {"cancelled",
       {"status=cancel\n"},
       {"projectInfo", "Status"},
       "1006",
       "Unable to login to Zelvor: user canceled login operation."},
      {"a wrong password, then the right one",
       {k_wrong_login, k_good_login},
       {"projectInfo", "colHeadings", "zrEntity", "Status"},
       "0",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send_listing();
    StreamedPost reply(connection_.fd());
    for (size_t i = 0; i < c.answers.size(); ++i) {
      const Question q = read_question(reply, i + 1);
      ASSERT_FALSE(q.elements.empty());
      EXPECT_EQ(q.value("userDb"), "DEFCT");
      EXPECT_EQ(q.value("dbSet"), "SAMPL");
      EXPECT_EQ(q.value("retryCount"), std::to_string(i));
      EXPECT_FALSE(reply.ended());
      ASSERT_TRUE(answers_a_null_call()) << server_.standard_error();
      const std::vector<ResponsePart> confirmed =
          post_on_another_connection(k_answer, answer_arguments(q, c.answers[i]));
      ASSERT_FALSE(confirmed.empty());
      EXPECT_EQ(confirmed.front().header("InteractionResponseResult"), "OK");
      EXPECT_EQ(confirmed.back().header("Status"), "0") << confirmed.back().body;
    }
    const std::vector<ResponsePart> parts = rest_of(reply);
    ASSERT_EQ(ids_after_questions(parts), c.parts) << reply.text().substr(0, 4000);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    EXPECT_NE(parts.back().body.find(c.text), std::string::npos) << parts.back().body;
  }
  const std::vector<ResponsePart> again = ask(k_my_activities, k_tracked);
  ASSERT_EQ(ids(again), (Ids{"projectInfo", "colHeadings", "zrEntity", "Status"})) << last_response_;
  EXPECT_EQ(again[2].header("id"), "DEFCT00000001");
}

// While a post waits for its answer, a question of a post on another connection (one that never logged in)
// is refused at once rather than wait inside the first one's wait, where it would hold the first post until
// its own answer or time-out: that post ends at once with the refusal in its Status, no question sent, each
// time it asks. The first post, answered afterwards, lists its records.
TEST_F(QuestionInAPost, AQuestionAskedWhileAPostWaitsIsRefusedAtOnce) {
  send_listing();
  StreamedPost first(connection_.fd());
  const Question q = read_question(first, 1);
  ASSERT_FALSE(q.elements.empty());
  for (int attempt = 0; attempt < 2; attempt++) {
    SCOPED_TRACE(attempt);
    const std::vector<ResponsePart> refused = post_on_another_connection(k_my_activities, k_tracked);
    ASSERT_EQ(ids_after_questions(refused), (Ids{"projectInfo", "Status"}));
    for (const ResponsePart& part : refused) EXPECT_NE(part.header("Content-ID"), "InteractionRequest");
    EXPECT_EQ(refused.back().header("Status"), "1006") << refused.back().body;
    EXPECT_NE(refused.back().body.find("TXLSV0880E Communications suspended"), std::string::npos)
        << refused.back().body;
  }
  EXPECT_FALSE(first.ended());
  post_on_another_connection(k_answer, answer_arguments(q, k_good_login));
  const std::vector<ResponsePart> parts = rest_of(first);
  ASSERT_EQ(ids_after_questions(parts), (Ids{"projectInfo", "colHeadings", "zrEntity", "Status"}));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
}

// A question whose asker's client has gone ends at once, not at its time-out (300 seconds of a clock running
// ten times faster): the client shuts its sending side after the question came, and the post ends without
// the time-out's text, its reply and then its connection. A question asked afterwards on another connection
// is taken as usual.
class QuestionOfAClientThatGoes : public QuestionInAPost {
 protected:
  const char* time_scale() const override { return "0.1"; }
};

TEST_F(QuestionOfAClientThatGoes, EndsAtOnce) {
  send_listing();
  StreamedPost first(connection_.fd());
  ASSERT_FALSE(read_question(first, 1).elements.empty());
  ASSERT_EQ(shutdown(connection_.fd(), SHUT_WR), 0);
  const std::vector<ResponsePart> parts = rest_of(first);
  ASSERT_EQ(ids_after_questions(parts), (Ids{"projectInfo", "Status"}));
  EXPECT_EQ(parts.back().header("Status"), "1006") << parts.back().body;
  EXPECT_EQ(parts.back().body.find("Timed out"), std::string::npos) << parts.back().body;
  EXPECT_TRUE(wire::closed_by_peer(connection_.fd(), kFragmentGuardMs, true));
  RpcConnection other;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  const std::string query =
      std::string("rpc=") + url_encoded(k_my_activities) + "&rpcargs=" + url_encoded(k_tracked);
  ASSERT_TRUE(other.send_call(++xid_, wqrpc_test::kPost, post_arguments(kChunk, get(query), {})));
  StreamedPost second(other.fd());
  EXPECT_FALSE(read_question(second, 1).elements.empty()) << "the question was refused";
}

// Calls served while the post waits leave it what it holds, and ask nothing: free_idle_resources on another
// connection keeps the waiting operation's repository handles, and a fetch whose change-request login would
// ask is answered at once with the property's error (the question refused), never suspended. The records
// are listed once the answer comes.
TEST_F(QuestionInAPost, CallsServedDuringTheWaitSpareTheWaitingPost) {
  constexpr int32_t kStream = 15, kMyActivityList = 149, kPropertyError = 100013, kInteraction = 38;
  send_listing();
  StreamedPost reply(connection_.fd());
  const Question q = read_question(reply, 1);
  ASSERT_FALSE(q.elements.empty());
  RpcConnection other;
  RpcReply answered;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  ASSERT_TRUE(other.call(++xid_, wqrpc_test::kFreeIdleResources, "", answered));
  EXPECT_EQ(answered.accept_stat, wqrpc_test::SUCCESS);
  const std::string stream = wqrpc_test::name_target("\\samplepvob", "Tracked_Integration");
  ASSERT_TRUE(other.call(++xid_, wqrpc_test::kFetchProps,
                         wqrpc_test::fetch_with_context(kStream, stream, {kMyActivityList}), answered));
  bool whole = false;
  const std::vector<Item> items = wqrpc_test::read_fetch_reply(answered.results, &whole);
  EXPECT_TRUE(whole) << "a reply of its own, not a question";
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].code, kPropertyError);
  EXPECT_NE(items[0].number, kInteraction) << items[0];
  EXPECT_FALSE(reply.ended());
  post_on_another_connection(k_answer, answer_arguments(q, k_good_login));
  const std::vector<ResponsePart> parts = rest_of(reply);
  ASSERT_EQ(ids_after_questions(parts), (Ids{"projectInfo", "colHeadings", "zrEntity", "Status"}));
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
}

// The other way round: a post served while a call is suspended for its answer (a fetch of the
// change-request stream's properties, stopped by the login prompt) leaves the suspended call's repository
// handles open; resumed, the fetch answers every property with its value.
TEST_F(QuestionInAPost, APostDuringASuspensionSparesTheSuspendedCallsHandles) {
  constexpr int32_t kStream = 15, kPropertyError = 100013, kInteraction = 38;
  constexpr uint32_t kFetchPropsResume = 29;
  const std::string stream = wqrpc_test::name_target("\\samplepvob", "Tracked_Integration");
  wqrpc_test::XdrReader in(
      call(wqrpc_test::kFetchProps, wqrpc_test::fetch_with_context(kStream, stream, {149, 153, 1070}))
          .results);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.u32(), 1u) << "the property's answer follows";
  ASSERT_EQ(in.i32(), kPropertyError);
  EXPECT_EQ(in.i32(), kInteraction);
  const Question q = wqrpc_test::read_question(in.string());
  ASSERT_EQ(q.value("MsgProtocol"), "ZrLogin");

  const std::vector<ResponsePart> listed =
      post_on_another_connection(k_my_activities, "stream=stream:Sample_Integration@\\samplepvob\n");
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().header("Status"), "0") << listed.back().body;

  RpcConnection other;
  RpcReply resumed;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  const std::string answer = wqrpc_test::answer_to(q, "Message",
                                                   {{"status", "ok"},
                                                    {"userName", "alice"},
                                                    {"password", "sample-alice"},
                                                    {"userDb", "DEFCT"},
                                                    {"dbSet", "SAMPL"}});
  ASSERT_TRUE(other.call(++xid_, kFetchPropsResume, wqrpc_test::resume_arguments(answer), resumed));
  wqrpc_test::XdrReader rest(resumed.results);
  EXPECT_EQ(rest.u32(), 0u) << "the resumed reply starts FALSE";
  std::vector<Item> items{wqrpc_test::read_item(rest, rest.i32())};
  while (!rest.failed() && rest.u32() == 1) items.push_back(wqrpc_test::read_item(rest, rest.i32()));
  EXPECT_TRUE(rest.at_end() && !rest.failed());
  ASSERT_EQ(items.size(), 3u);
  for (const Item& item : items) EXPECT_NE(item.code, kPropertyError) << item;
}

// Nobody answers: when the prompt's 300 seconds (of a clock running a hundred times faster) have passed, the
// post ends with the time-out's text and no records, and the server serves on.
class UnansweredQuestionInAPost : public QuestionInAPost {
 protected:
  const char* time_scale() const override { return "0.01"; }
};

TEST_F(UnansweredQuestionInAPost, ThePostFailsWithItsTimeOutAndTheServerServesOn) {
  send_listing();
  StreamedPost reply(connection_.fd());
  EXPECT_FALSE(read_question(reply, 1).elements.empty());
  const std::vector<ResponsePart> parts = rest_of(reply);
  ASSERT_EQ(ids_after_questions(parts), (Ids{"projectInfo", "Status"})) << reply.text().substr(0, 4000);
  EXPECT_EQ(parts.back().header("Status"), "1006");
  EXPECT_NE(parts.back().body.find("Timed out - no user response received within 300 seconds"),
            std::string::npos)
      << parts.back().body;
  EXPECT_TRUE(answers_a_null_call());
  // A listing that asks nobody.
  const std::vector<ResponsePart> listed =
      post_on_another_connection(k_my_activities, "stream=stream:Sample_Integration@\\samplepvob\n");
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().header("Status"), "0");
}

}  // namespace
