// Test-side tools for post: a fixture that starts the real program over a copy of the sample site, over the
// wire form of post as a client writes and reads it (wqrpc_post_wire.h).
#ifndef WQRPC_POST_TEST_SUPPORT_H
#define WQRPC_POST_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "platform/vcstore/view/sum_view.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace wqrpc_test {

class PostOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start({}, environment()));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }
  void TearDown() override { server_.shut_down(); }
  // The server's environment: the site's, with what a test adds.
  virtual std::vector<std::string> environment() const { return site_.environment(); }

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

  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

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

}  // namespace wqrpc_test

#endif
