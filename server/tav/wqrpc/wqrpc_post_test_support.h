// Test-side tools for post through the real program: the call's arguments as a client writes them, the
// chunked response read back, a fixture of a server over a copy of the sample site with its connection.
#ifndef WQRPC_WQRPC_POST_TEST_SUPPORT_H
#define WQRPC_WQRPC_POST_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include "platform/vcstore/view/sum_view.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace wqrpc_test {

using Variables = std::vector<std::pair<std::string, std::string>>;

inline std::string chunk(const std::string& bytes) {
  return XdrWriter()
      .i32(static_cast<int32_t>(bytes.size()))
      .raw(bytes)
      .raw(std::string((4 - bytes.size() % 4) % 4, '\0'))
      .bytes();
}

inline std::string post_arguments(int32_t chunk_size, const Variables& variables,
                           const std::vector<std::string>& body) {
  XdrWriter out;
  out.u32(0).i32(chunk_size).i32(static_cast<int32_t>(variables.size()));
  for (const auto& v : variables) out.string(v.first).string(v.second);
  for (const std::string& piece : body) out.raw(chunk(piece));
  out.i32(0);
  return out.bytes();
}

// A body cut into chunks of at most `size` bytes, as a client sends it.
inline std::vector<std::string> pieces(const std::string& body, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size(); at += size) out.push_back(body.substr(at, size));
  return out;
}

// The response of a post: its chunks joined, after checking that every chunk but the last is full.
struct PostResponse {
  bool ok = false;
  std::string text;
  std::vector<size_t> chunk_sizes;
};

inline PostResponse read_post_reply(const RpcReply& reply, int32_t chunk_size) {
  PostResponse response;
  XdrReader in(reply.results);
  if (in.u32() != 0) return response;  // an error reply
  while (!in.failed()) {
    if (in.u32() != 0) return response;
    std::string piece = in.string();
    response.chunk_sizes.push_back(piece.size());
    response.text += piece;
    if (static_cast<int32_t>(piece.size()) < chunk_size) break;
  }
  response.ok = !in.failed() && in.at_end();
  return response;
}

class PostOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start({}, site_.environment(environment())));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }
  void TearDown() override { server_.shut_down(); }

  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_.standard_error();
    return reply;
  }
  void login() {
    XdrReader in(
        call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""})).results);
    ASSERT_EQ(in.u32(), 0u);
  }
  PostResponse post(const Variables& variables, const std::vector<std::string>& body = {},
                    int32_t chunk_size = 64) {
    RpcReply reply = call(wqrpc_test::kPost, post_arguments(chunk_size, variables, body));
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    PostResponse response = read_post_reply(reply, chunk_size);
    EXPECT_TRUE(response.ok) << response.text;
    return response;
  }

  // Further "NAME=value" entries of the server's environment.
  virtual std::vector<std::string> environment() const { return {}; }

  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

inline Variables get(const std::string& query) { return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}; }

inline std::string url_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The uuid of a view of the site, read through the stand-in as the server reads it.
inline std::string view_uuid(const SampleSite& site, const char* tag) {
  setenv("VCSTORE_HOME", site.home().c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  EXPECT_EQ(SUM_View::construct_from_tag(tag, view), 0) << tag;
  EXPECT_EQ(view.uuid(uuid), 0);
  EXPECT_EQ(uuid.string(text), 0);
  unsetenv("VCSTORE_HOME");
  return text.string();
}

// The code of the response's "Status" part, or -1 when there is none.
inline long status_code(const std::string& response) {
  const size_t part = response.find("Content-ID: Status\r\n");
  const size_t line = part == std::string::npos ? part : response.find("\r\nStatus: ", part);
  return line == std::string::npos ? -1 : std::strtol(response.c_str() + line + 10, nullptr, 10);
}

}  // namespace wqrpc_test

#endif
