// post through the real program over a copy of the sample site: the request's variables and body in, the
// multipart response out in chunks.
#include "server/tav/wqrpc/post_test_support.h"

#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/post.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using wqrpc_test::get;
using wqrpc_test::post_arguments;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::PostResponse;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;
using wqrpc_test::status_code;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;
using wqrpc_test::view_uuid;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

TEST_F(PostOverTheWire, RequestsBeforeLoginAreRefusedWith1001) {
  PostResponse response = post(get("rpc=Foo"));
  EXPECT_NE(response.text.find("Status: 1001"), std::string::npos) << response.text;
}

TEST_F(PostOverTheWire, AnUnknownRequestNameIs100008) {
  login();
  PostResponse response = post(get("rpc=Foo"));
  EXPECT_NE(response.text.find("Status: 100008"), std::string::npos) << response.text;
  EXPECT_NE(response.text.find("Unrecognized RPC request: rpc=\"Foo\""), std::string::npos);
}

TEST_F(PostOverTheWire, BodyChunksArriveInOrder) {
  login();
  Variables variables = {{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "8"}};
  PostResponse response = post(variables, {"rpc=B", "arz"});
  EXPECT_NE(response.text.find("Unrecognized RPC request: rpc=\"Barz\""), std::string::npos) << response.text;
}

TEST_F(PostOverTheWire, TheResponseComesInChunksOfTheClientsSize) {
  login();
  for (int32_t size : {1, 7, 64, 4096}) {
    PostResponse response = post(get("rpc=Foo"), {}, size);
    ASSERT_FALSE(response.chunk_sizes.empty());
    for (size_t i = 0; i + 1 < response.chunk_sizes.size(); ++i)
      EXPECT_EQ(response.chunk_sizes[i], size_t(size));
    EXPECT_LT(response.chunk_sizes.back(), size_t(size));
    EXPECT_NE(response.text.find("Status: 100008"), std::string::npos) << size;
  }
}

TEST_F(PostOverTheWire, BadChunkSizesAndCountsAreGarbageArguments) {
  struct Case {
    const char* name;
    std::string arguments;
  };
  const Case cases[] = {
      {"chunk size 0", post_arguments(0, get("rpc=Foo"), {})},
      {"chunk size -1", post_arguments(-1, get("rpc=Foo"), {})},
      {"chunk size above 16 MiB", post_arguments(16 * 1024 * 1024 + 1, get("rpc=Foo"), {})},
      {"count beyond the bytes", XdrWriter().u32(0).i32(64).i32(1000000).i32(0).bytes()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(wqrpc_test::kPost, c.arguments).accept_stat, wqrpc_test::GARBAGE_ARGS) << c.name;
  }
  // The server goes on serving.
  EXPECT_NE(post(get("rpc=Foo")).text.find("Status: 1001"), std::string::npos);
}

// Variable names and values are bounded before their bytes are read: a whole text over the bound is refused
// by what it is, a length past the end of the call stays undecodable.
TEST_F(PostOverTheWire, VariablesOverTheirBoundsAreRefused) {
  login();
  // Lines of 100 bytes: a longer line makes the request malformed in the library.
  std::string at_bound = "rpc=Foo&x=";
  while (at_bound.size() + 100 <= WqRpc::MAX_POST_VALUE_BYTES) at_bound += std::string(97, 'x') + "%0A";
  at_bound.resize(WqRpc::MAX_POST_VALUE_BYTES, 'x');
  const std::string over_bound = at_bound + "x";
  const struct {
    const char* name;
    std::string arguments;
    std::string refusal;  // empty: answered by the library
  } cases[] = {
      {"a value at the bound", post_arguments(4096, get(at_bound), {}), ""},
      {"a value over the bound", post_arguments(4096, get(over_bound), {}),
       "TXLSV0841E 'post: a variable value is longer than 1048576 bytes'"},
      {"a name over the bound",
       post_arguments(4096, {{std::string(WqRpc::MAX_POST_NAME_BYTES + 1, 'N'), "1"}}, {}),
       "TXLSV0841E 'post: a variable name is longer than 1024 bytes'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RpcReply reply = call(wqrpc_test::kPost, c.arguments);
    ASSERT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    if (c.refusal.empty()) {
      EXPECT_EQ(status_code(wqrpc_test::read_post_reply(reply, 4096).text), 100008);
    } else {
      const wqrpc_test::ErrorReply error = wqrpc_test::read_error_reply(reply.results);
      EXPECT_TRUE(error.is_error && error.well_formed);
      EXPECT_EQ(error.reason, 71);
      EXPECT_EQ(error.message, c.refusal);
    }
  }
  const std::string past_end = XdrWriter().u32(0).i32(64).i32(1).string("QUERY_STRING").u32(5000000).bytes();
  EXPECT_EQ(call(wqrpc_test::kPost, past_end).accept_stat, wqrpc_test::GARBAGE_ARGS);
  EXPECT_EQ(status_code(post(get("rpc=Foo")).text), 100008);
}

TEST_F(PostOverTheWire, DiagnosticOperations) {
  login();
  const std::string pid_line = "Pid: " + std::to_string(server_.pid());
  struct Case {
    const char* name;
    std::string query;
    std::string status;
    bool pid_part;
  };
  const Case cases[] = {
      {"sleep 0", "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=SleepTimeSeconds%3D0%0A", "Status: 0", true},
      {"sleep 1 (scaled clock)", "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=SleepTimeSeconds%3D1%0A", "Status: 0",
       true},
      {"negative sleep is no wait", "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=SleepTimeSeconds%3D-5%0A",
       "Status: 0", true},
      {"sleep without its argument", "rpc=WQW_WQase%3A%3Asleep_rpc", "Status: 1001", false},
  };
  for (const Case& c : cases) {
    PostResponse response = post(get(c.query));
    EXPECT_NE(response.text.find(c.status), std::string::npos) << c.name << "\n" << response.text;
    EXPECT_EQ(response.text.find(pid_line) != std::string::npos, c.pid_part) << c.name << "\n"
                                                                             << response.text;
  }
  PostResponse random = post(get("rpc=WQW_WQase%3A%3Atimeout_randomly_rpc"));
  EXPECT_TRUE(random.text.find("Status: 0") != std::string::npos ||
              random.text.find("Status: 100002") != std::string::npos)
      << random.text;
}

// A request of more parts or items than the parser takes is refused with its parse status, as is one
// without a request method; no request prompts on the server's standard error.
TEST_F(PostOverTheWire, RequestsTheParserRefuses) {
  login();
  auto parts = [](int count) {
    std::string body = "--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\nFoo\r\n";
    for (int i = 1; i < count; ++i) body += "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    return body + "--B--\r\n";
  };
  auto items = [](int count) {
    std::string text = "rpc=Foo";
    for (int i = 1; i < count; ++i) text += "&a=1";
    return text;
  };
  const std::string at_bound = parts(10000), over_bound = parts(10001);
  // A sleep of no time whose argument part names a character set: its bytes are UTF-8 all the same.
  auto sleep_in = [](const std::string& charset) {
    return "--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\nWQW_WQase::sleep_rpc\r\n--B\r\n"
           "Content-Disposition: form-data; name=\"rpcargs\"\r\nContent-Type: text/plain; charset=" +
           charset + "\r\n\r\nSleepTimeSeconds=0\n\xC3\xA9\r\n--B--\r\n";
  };
  // ... and one of plain ASCII, labelled so.
  const std::string sleep_in_ascii =
      "--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\nWQW_WQase::sleep_rpc\r\n--B\r\n"
      "Content-Disposition: form-data; name=\"rpcargs\"\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
      "SleepTimeSeconds=0\n\r\n--B--\r\n";
  const std::string form = "rpc=Foo";
  auto multipart = [](const std::string& body) {
    return Variables{{"REQUEST_METHOD", "POST"},
                     {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                     {"CONTENT_LENGTH", std::to_string(body.size())}};
  };
  const struct {
    const char* name;
    Variables variables;
    std::string body;
    long status;
    const char* text;
  } cases[] = {
      {"10,000 parts", multipart(at_bound), at_bound, 100008, "Unrecognized RPC request"},
      {"10,001 parts", multipart(over_bound), over_bound, 1001,
       "The CGI request was not in the correct format."},
      {"a part in UTF-8", multipart(sleep_in("UTF-8")), sleep_in("UTF-8"), 0, ""},
      {"a part of plain ASCII labelled US-ASCII", multipart(sleep_in_ascii), sleep_in_ascii, 0, ""},
      {"a part naming another character set", multipart(sleep_in("ISO-8859-1")), sleep_in("ISO-8859-1"), 1001,
       "rpcargs"},
      {"a part naming an unknown character set", multipart(sleep_in("x-no-such-set")),
       sleep_in("x-no-such-set"), 1001, "rpcargs"},
      {"10,000 query items", get(items(10000)), "", 100008, "Unrecognized RPC request"},
      {"10,001 query items", get(items(10001)), "", 1001, "The CGI request was not in the correct format."},
      {"no request method, the form text in the body",
       {{"CONTENT_LENGTH", std::to_string(form.size())}, {"QUERY_STRING", form}},
       form + "\n",
       1001,
       "The CGI request method could not be determined."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PostResponse response = post(c.variables, wqrpc_test::pieces(c.body, 65536), 65536);
    EXPECT_EQ(status_code(response.text), c.status) << response.text.substr(0, 2000);
    EXPECT_NE(response.text.find(c.text), std::string::npos);
  }
  EXPECT_EQ(server_.standard_error().find("Interactive Mode"), std::string::npos) << server_.standard_error();
}

// A client that sends a post and resets its connection at once. The server is held stopped meanwhile, so the
// reset is there before it reads the call: every write of the reply fails, the first ones inside the
// response writer's "Status" part. A server that died on one case fails that case's null call or the next.
TEST_F(PostOverTheWire, AClientThatDropsItsConnectionDuringTheStatusPartLeavesTheServerServing) {
  login();
  for (size_t size : {8000, 16000, 32000}) {
    for (int32_t chunk_size : {64, 4096}) {
      SCOPED_TRACE("status text of " + std::to_string(size) + " bytes, chunks of " +
                   std::to_string(chunk_size));
      const std::string call = wqrpc_test::RpcConnection::call_message(
          99, wqrpc_test::kPost, post_arguments(chunk_size, get("rpc=" + std::string(size, 'x')), {}));
      const int fd = wire::connect_to("127.0.0.1", server_.port());
      ASSERT_GE(fd, 0);
      // Served once, so the server holds the connection before it stops.
      EXPECT_EQ(wire::call(fd, 98, wire::kProgram, wire::kVersion, 0).accept_stat, wqrpc_test::SUCCESS);
      server_.signal(SIGSTOP);
      const bool sent = wire::send_all(fd, wire::record(wire::to_bytes(call)));
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      close(fd);
      server_.signal(SIGCONT);
      ASSERT_TRUE(sent);
      RpcReply null_reply;
      ASSERT_TRUE(connection_.call(++xid_, 0, "", null_reply)) << server_.standard_error();
      EXPECT_EQ(null_reply.accept_stat, wqrpc_test::SUCCESS);
    }
  }
  EXPECT_NE(post(get("rpc=Foo")).text.find("Status: 100008"), std::string::npos);
  EXPECT_FALSE(server_.sanitizer_report()) << server_.standard_error();
}

TEST_F(PostOverTheWire, ViewLookUps) {
  login();
  struct View {
    const char* tag;
    const char* oxa;
  };
  for (const View& v : {View{"alice_Sample_dev", "IsOxaView: Y"}, View{"bob_base", "IsOxaView: N"}}) {
    const std::string line = url_encoded("ViewUuid=" + view_uuid(site_, v.tag) + "\n");
    PostResponse info = post(get("rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + line));
    const size_t part = info.text.find("Content-ID: RpcResult");
    const size_t oxa = info.text.find(v.oxa);
    const size_t tag = info.text.find(std::string("ViewTag: ") + v.tag);
    EXPECT_NE(part, std::string::npos) << info.text;
    EXPECT_NE(oxa, std::string::npos) << info.text;
    EXPECT_NE(tag, std::string::npos) << info.text;
    EXPECT_TRUE(part < oxa && oxa < tag) << info.text;
    EXPECT_NE(info.text.find("Status: 0"), std::string::npos) << info.text;
  }
  const std::string uuid_line = url_encoded("ViewUuid=" + view_uuid(site_, "bob_base") + "\n");

  struct Case {
    const char* name;
    std::string query;
    std::string status;
  };
  const Case refusals[] = {
      {"scopes without arguments", "rpc=WQW_WQase%3A%3Aws_get_scopes_rpc&rpcargs=", "Status: 1001"},
      {"viewinfo without arguments", "rpc=WQW_WQase%3A%3Aviewinfo_rpc", "Status: 1001"},
      {"viewinfo with another argument first",
       "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + url_encoded("ViewTag=x\n") + uuid_line, "Status: 1001"},
      {"not a uuid", "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + url_encoded("ViewUuid=nonsense\n"),
       "Status: 1072"},
  };
  for (const Case& c : refusals) {
    PostResponse response = post(get(c.query));
    EXPECT_NE(response.text.find(c.status), std::string::npos) << c.name << "\n" << response.text;
    EXPECT_EQ(response.text.find("RpcResult"), std::string::npos) << c.name;
  }

  PostResponse scopes = post(get("rpc=WQW_WQase%3A%3Aws_get_scopes_rpc&rpcargs=" + uuid_line));
  EXPECT_NE(scopes.text.find("RpcResult"), std::string::npos) << scopes.text;
}

// Every request name the web library serves: the operation classes registered with the factory and the
// facade's request methods.
std::vector<std::string> served_request_names() {
  std::set<std::string> names;
  for (int i = 0; wqw_rpc_name(i) != nullptr; ++i) {
    if (wqw_rpc_is_registered(wqw_rpc_name(i))) names.insert(wqw_rpc_name(i));
  }
  for (int i = 0; facade_request_name(i) != nullptr; ++i) names.insert(facade_request_name(i));
  return std::vector<std::string>(names.begin(), names.end());
}

using ArgLines = std::vector<std::pair<std::string, std::string>>;

std::string rpcargs_text(const ArgLines& lines) {
  std::string text;
  for (const auto& line : lines) text += line.first + "=" + line.second + "\n";
  return text;
}

// The required arguments of a request, learnt from the server itself: a probe line after the arguments
// known so far makes the argument reader name the one it expected there. Values are the view's uuid for
// "ViewUuid" and "1" for anything else; the walk stops where the request no longer reaches its reader
// (a value it refused, the end of its arguments) and after 12 arguments (a list read in a loop). With every
// count "1", a name expected twice in a row belongs to a list read until the arguments end: the walk stops
// there, with that list's one line kept and marked (`until_end`).
class ArgumentSweep : public PostOverTheWire {
 protected:
  PostResponse send(const std::string& name, const std::string& rpcargs) {
    return post(get("rpc=" + url_encoded(name) + "&rpcargs=" + url_encoded(rpcargs)));
  }
  ArgLines discover(const std::string& name, const std::string& view, bool* until_end = nullptr) {
    static const std::string kExpected = "Malformed Request Args.  Expected arg \"";
    static const std::string kProbe = "\".  Got arg \"WqProbe\".";
    ArgLines lines;
    if (until_end != nullptr) *until_end = false;
    while (lines.size() < 12) {
      const std::string text = send(name, rpcargs_text(lines) + "WqProbe=1\n").text;
      const size_t end = text.find(kProbe);
      const size_t start = end == std::string::npos ? end : text.rfind(kExpected, end);
      if (start == std::string::npos) break;
      const std::string arg = text.substr(start + kExpected.size(), end - start - kExpected.size());
      if (until_end != nullptr && !lines.empty() && lines.back().first == arg) {
        *until_end = true;
        break;
      }
      lines.emplace_back(arg, arg == "ViewUuid" ? view : "1");
    }
    return lines;
  }
};

// For every request name served, each required argument left out and misnamed in turn: the request stops
// there with the argument reader's status, and the server goes on serving.
TEST_F(ArgumentSweep, EachRequestStopsAtAMissingOrMisnamedArgument) {
  login();
  const std::string view = view_uuid(site_, "alice_Sample_dev");
  size_t arguments = 0;
  for (const std::string& name : served_request_names()) {
    SCOPED_TRACE(name);
    send(name, "");
    bool until_end = false;
    const ArgLines lines = discover(name, view, &until_end);
    arguments += lines.size();
    // A list read until the arguments end (the walk stopped at its cap on a run of one repeated name) stays a
    // whole request with an item fewer: of its items only a misnamed one must be refused.
    size_t open_list = lines.size();
    while (open_list > 0 && lines[open_list - 1].first == lines.back().first) --open_list;
    if (lines.size() < 12 || lines.size() - open_list < 2) open_list = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool open_list_item = i >= open_list;
      for (const bool left_out : {true, false}) {
        // Lines of a list read until the arguments end may be left out (fewer items); misnamed, they fail.
        if (left_out && (open_list_item || (until_end && i + 1 == lines.size()))) continue;
        ArgLines changed = lines;
        if (left_out) {
          changed.erase(changed.begin() + static_cast<long>(i));
        } else {
          changed[i].first += "Misnamed";
        }
        SCOPED_TRACE(rpcargs_text(changed));
        const PostResponse response = send(name, rpcargs_text(changed));
        ASSERT_TRUE(response.ok) << server_.standard_error();
        const long code = status_code(response.text);
        EXPECT_NE(code, 0) << response.text;
        EXPECT_NE(code, -1) << response.text;
        // An argument read only when another line follows leaves, when left out at the end, a whole
        // shorter request.
        const bool whole_without = left_out && i + 1 == lines.size() &&
                                   name == "WQW_WQase::enumerate_oxa_container_contents_rpc" &&
                                   lines[i].first == "RecurseSubstreams";
        if (!changed.empty() && !whole_without) {
          // An item count read before the changed line may be what the reader refuses: the lines left can no
          // longer hold its items.
          bool count_refused = false;
          for (size_t j = 0; j < i; ++j) {
            count_refused = count_refused || response.text.find("An invalid argument was used for \"" +
                                                                lines[j].first + "\"") != std::string::npos;
          }
          EXPECT_TRUE(response.text.find("Malformed Request Args") != std::string::npos ||
                      response.text.find("Problem parsing request args") != std::string::npos ||
                      count_refused)
              << response.text;
        }
      }
    }
  }
  EXPECT_GT(arguments, 0u);
  RpcReply null_reply;
  ASSERT_TRUE(connection_.call(++xid_, 0, "", null_reply));
  EXPECT_EQ(null_reply.accept_stat, wqrpc_test::SUCCESS);
  EXPECT_FALSE(server_.sanitizer_report()) << server_.standard_error();
}

}  // namespace
