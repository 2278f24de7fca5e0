// Web operations through the real program as a client calls them: log in, then post a request naming the
// operation, and read its multipart response (every response is also handed to Python's mail parser).
#include "server/tav/wqrpc/post_test_support.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

const char k_primes[] = "rpc=WQW_WQase%3A%3Acompute_primes_rpc";

std::string primes_query(const std::string& rpcargs) {
  return std::string(k_primes) + "&rpcargs=" + url_encoded(rpcargs);
}

class WebOperations : public PostOverTheWire {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }
  // The parts of the response to a GET with that query, after the mail parser has read it.
  std::vector<ResponsePart> parts_of(const std::string& query, int32_t chunk_size = 1024) {
    const std::string text = post(get(query), {}, chunk_size).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    if (!parts.empty()) {
      EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    }
    return parts;
  }
};

TEST_F(WebOperations, ComputePrimesSendsItsParts) {
  const std::vector<ResponsePart> parts =
      parts_of(primes_query("primeCount=3\nperiodInSeconds=0\nbodySize=2\n"));
  ASSERT_EQ(parts.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ResponsePart& part = parts[static_cast<size_t>(i)];
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-ID", "PrimeFound"},
        {"Content-Type", "text/plain;charset=UTF-8"},
        {"Content-Length", "2"},
        {"Ordinal", std::to_string(i)},
        {"Prime", std::to_string(i)}};
    EXPECT_EQ(part.headers, headers);
    EXPECT_EQ(part.body, "\n\n");
  }
  EXPECT_EQ(parts[3].header("Status"), "0");
  EXPECT_EQ(parts[3].body, "");
}

TEST_F(WebOperations, ComputePrimesRefusalsAndEmptyCounts) {
  struct Case {
    const char* title;
    std::string query;
    const char* status;
    std::string text;  // the Status part's body, exactly
  };
  const std::string premature = "Malformed Request Args: premature end of arg list.\n";
  const Case cases[] = {
      {"count 0", primes_query("primeCount=0\nperiodInSeconds=0\nbodySize=2\n"), "0", ""},
      {"count -1", primes_query("primeCount=-1\nperiodInSeconds=0\nbodySize=2\n"), "0", ""},
      {"no bodySize line", primes_query("primeCount=2\nperiodInSeconds=0\n"), "1001",
       "\n\n" + premature + "Problem parsing request args for arg \"bodySize\".\n"},
      {"a body above 16 MiB", primes_query("primeCount=1\nperiodInSeconds=0\nbodySize=16777217\n"), "1001",
       "An invalid argument was used for \"bodySize\"\n"},
      {"a body beyond any number", primes_query("primeCount=1\nperiodInSeconds=0\nbodySize=4294967298\n"),
       "1001", "An invalid argument was used for \"bodySize\"\n"},
      {"more than 100000 parts", primes_query("primeCount=100001\nperiodInSeconds=0\nbodySize=0\n"), "1001",
       "An invalid argument was used for \"primeCount\"\n"},
      {"no rpcargs at all", k_primes, "1001",
       "\n\n" + premature + "Problem parsing request args for arg \"primeCount\".\n"},
      {"arguments out of order", primes_query("periodInSeconds=0\nprimeCount=1\nbodySize=0\n"), "1001",
       "\n\nMalformed Request Args.  Expected arg \"primeCount\".  Got arg \"periodInSeconds\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = parts_of(c.query);
    ASSERT_EQ(parts.size(), 1u) << "no part but Status";
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_EQ(parts[0].body, c.text);
    EXPECT_EQ(parts[0].header("HasNonOkMsg"), c.text.compare(0, 2, "\n\n") == 0 ? "1" : "0");
  }
}

// The bounds are settings; up to them the parts go out.
class WebOperationsWithSmallBounds : public WebOperations {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment({"WQRC_PRIMES_MAX_COUNT=2", "WQRC_PRIMES_MAX_BODY_SIZE=8"});
  }
};

TEST_F(WebOperationsWithSmallBounds, ComputePrimesStopsAtItsSettings) {
  struct Case {
    const char* rpcargs;
    size_t parts;
    const char* status;
  };
  const Case cases[] = {
      {"primeCount=2\nperiodInSeconds=0\nbodySize=8\n", 3, "0"},
      {"primeCount=3\nperiodInSeconds=0\nbodySize=8\n", 1, "1001"},
      {"primeCount=2\nperiodInSeconds=0\nbodySize=9\n", 1, "1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpcargs);
    const std::vector<ResponsePart> parts = parts_of(primes_query(c.rpcargs));
    ASSERT_EQ(parts.size(), c.parts);
    EXPECT_EQ(parts.back().header("Status"), c.status);
    if (c.parts > 1) {
      EXPECT_EQ(parts[0].body, std::string(8, '\n'));
    }
  }
}

// Pauses go through the stand-in's clock: with a second lasting 10 ms two pauses of 5 seconds pass at once.
TEST_F(WebOperations, ComputePrimesPausesOnTheScaledClock) {
  const std::vector<ResponsePart> parts =
      parts_of(primes_query("primeCount=2\nperiodInSeconds=5\nbodySize=1\n"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].header("Ordinal"), "1");
  EXPECT_EQ(parts[2].header("Status"), "0");
}

// With a second lasting 100 s the first pause does not end while the test runs: the first part must reach
// the client while the server pauses after it. The server is then stopped by a signal.
class WebOperationsOnASlowClock : public WebOperations {
 protected:
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + site_.home(), "VCSTORE_TIME_SCALE=100"};
  }
  void TearDown() override {
    server_.signal(SIGKILL);
    server_.wait_exit();
  }
};

TEST_F(WebOperationsOnASlowClock, ComputePrimesFlushesEachPartBeforeItsPause) {
  // Each part's body is larger than any buffer on the way, so that the part cannot wait in one.
  const std::string query = primes_query("primeCount=2\nperiodInSeconds=5\nbodySize=100000\n");
  ASSERT_TRUE(
      connection_.send_call(++xid_, wqrpc_test::kPost, wqrpc_test::post_arguments(4096, get(query), {})));
  // Record fragments as they come, until the first part's headers are there; the guard is far below the
  // first pause.
  std::string received;
  while (received.find("Prime: 0\r\n") == std::string::npos) {
    uint8_t header[4];
    ASSERT_TRUE(wire::read_exact(connection_.fd(), header, 4, 30000)) << "the first part did not come";
    const size_t n =
        ((size_t{header[0]} & 0x7F) << 24) | (size_t{header[1]} << 16) | (size_t{header[2]} << 8) | header[3];
    std::string fragment(n, '\0');
    ASSERT_TRUE(wire::read_exact(connection_.fd(), reinterpret_cast<uint8_t*>(&fragment[0]), n, 30000));
    received += fragment;
    ASSERT_EQ(header[0] & 0x80, 0) << "the whole reply came before the pause";
  }
  EXPECT_EQ(received.find("Prime: 1\r\n"), std::string::npos);
}

// Waits a client asks for are bounded and end when the client goes. The longest is an hour of the stand-in's
// clock (here a second lasts 0.1 ms): sleep_rpc told to wait 2^31-1 seconds answers after the hour, and
// compute_primes_rpc pauses at most an hour after each part. A client that asks for such a wait and closes
// its connection does not hold the server: the next calls are answered. The waits are asked on connections
// that never logged in (the server's user logged in on another).
class WaitsForTheClient : public WebOperations {
 protected:
  std::vector<std::string> environment() const override {
    return {"VCSTORE_HOME=" + site_.home(), "VCSTORE_TIME_SCALE=0.0001"};
  }
  // A null call on a connection of its own is answered.
  bool answers_a_null_call() {
    wqrpc_test::RpcConnection fresh;
    wqrpc_test::RpcReply reply;
    return fresh.connect_to("127.0.0.1", server_.port()) && fresh.call(++xid_, 0, "", reply) &&
           reply.accept_stat == wqrpc_test::SUCCESS;
  }
};

TEST_F(WaitsForTheClient, AreBoundedAndEndWhenTheClientGoes) {
  const std::string sleep =
      "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=" + url_encoded("SleepTimeSeconds=2147483647\n");
  const std::string primes = primes_query("primeCount=2\nperiodInSeconds=2147483647\nbodySize=1\n");
  struct Case {
    const char* what;
    std::string query;
    std::string answered_with;
  };
  const Case cases[] = {
      {"sleep", sleep, "Pid: " + std::to_string(server_.pid())},
      {"pauses", primes, "Prime: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string arguments = wqrpc_test::post_arguments(4096, get(c.query), {});
    wqrpc_test::RpcConnection stranger;
    wqrpc_test::RpcReply reply;
    ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
    ASSERT_TRUE(stranger.call(++xid_, wqrpc_test::kPost, arguments, reply)) << server_.standard_error();
    const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, 4096);
    EXPECT_NE(response.text.find(c.answered_with), std::string::npos) << response.text;
    EXPECT_NE(response.text.find("Status: 0"), std::string::npos) << response.text;
    // The same asked on a connection closed at once.
    const int fd = wire::connect_to("127.0.0.1", static_cast<unsigned short>(server_.port()));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(wire::send_all(fd, wire::record(wire::to_bytes(wqrpc_test::RpcConnection::call_message(
                                       ++xid_, wqrpc_test::kPost, arguments)))));
    close(fd);
    EXPECT_TRUE(answers_a_null_call()) << server_.standard_error();
    EXPECT_TRUE(answers_a_null_call()) << server_.standard_error();
  }
}

// A failure the version-control libraries report reaches the Status part with its code unchanged, whether
// the operations know the code or not.
class WebOperationsWithInjectedFailures : public WebOperations {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"VCSTORE_FAIL=SUM_View::construct_from_uuid@1=1002,SUM_View::construct_from_uuid@2=1038"});
  }
};

TEST_F(WebOperationsWithInjectedFailures, LibraryCodesReachTheStatusPartUnchanged) {
  const std::string query = "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" +
                            url_encoded("ViewUuid=" + wqrpc_test::view_uuid(site_, "bob_base") + "\n");
  for (const char* status : {"1002", "1038", "0"}) {
    SCOPED_TRACE(status);
    const std::vector<ResponsePart> parts = parts_of(query);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back().header("Status"), status);
    EXPECT_EQ(parts.size(), std::string(status) == "0" ? 2u : 1u);
  }
}

// The responses of the other operations served so far parse as mail too.
TEST_F(WebOperations, EveryResponseParsesAsMail) {
  const std::string uuid_line =
      url_encoded("ViewUuid=" + wqrpc_test::view_uuid(site_, "alice_Sample_dev") + "\n");
  const std::string queries[] = {
      "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + uuid_line,
      "rpc=WQW_WQase%3A%3Aws_get_scopes_rpc&rpcargs=" + uuid_line,
      "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + url_encoded("ViewUuid=nonsense\n"),
      "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=" + url_encoded("SleepTimeSeconds=0\n"),
      "rpc=WQW_WQase%3A%3Asleep_rpc",
      "rpc=Nothing%C3%A4",
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    parts_of(query, 7);
  }
}

}  // namespace
