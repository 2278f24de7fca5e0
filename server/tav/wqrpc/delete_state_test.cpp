// delete_state (procedure 2) of wqrpc through the wire: the reply is the is-error FALSE and one boolean per
// handle (none for a count of 0 or less); a request the record cannot hold is refused as garbage before
// anything is allocated for it.
#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrWriter;

// The outer remainder keeps a length that is already a multiple of four from gaining a whole extra
// word: 3 bytes get one zero, 17 get three, 16 get none.
std::string padded(const std::string& bytes) { return bytes + std::string((4 - bytes.size() % 4) % 4, '\0'); }

// A handle: its length and bytes.
std::string handle(const std::string& bytes) {
  // The length word counts the bytes before padding, so "abc" goes out as 3 followed by four
  // bytes.
  return XdrWriter().u32(static_cast<uint32_t>(bytes.size())).raw(padded(bytes)).bytes();
}

std::string reply_of(std::initializer_list<uint32_t> words) {
  XdrWriter writer;
  for (uint32_t w : words) {
    writer.u32(w);
  }
  return writer.bytes();
}

class WqrpcDeleteState : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no call is made on a connection
  // that was not set up.
  void SetUp() override {
    ASSERT_TRUE(server_.start({}));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }

  ServerProcess server_;
  RpcConnection connection_;
};

TEST_F(WqrpcDeleteState, RequestsAreAnsweredPerHandleOrRefusedAsGarbage) {
  const std::string no_correlator = XdrWriter().u32(0).bytes();
  const std::string unknown = handle(std::string(16, '\x5a'));
  struct Case {
    const char* what;
    std::string arguments;
    uint32_t accept_stat;
    std::string results;
  };
  // Each accepted case expects the leading 0 and then a 1 per handle. The two handles of 4 and 3
  // bytes show that a length under 16 is answered like an unknown handle, while 17 bytes refuse
  // the whole request. The count 0x10000000 claims 268435456 handles where one follows. The
  // 513-byte correlator comes with a count of 0, so that its length alone can cause the refusal;
  // the 400-byte one has no bytes after its length.
  const Case cases[] = {
      {"an unknown handle", no_correlator + XdrWriter().i32(1).bytes() + unknown, wqrpc_test::SUCCESS,
       reply_of({0, 1})},
      {"no handles", no_correlator + XdrWriter().i32(0).bytes(), wqrpc_test::SUCCESS, reply_of({0})},
      {"a negative count names no handle", no_correlator + XdrWriter().i32(-1).bytes(), wqrpc_test::SUCCESS,
       reply_of({0})},
      {"the most negative count, a handle after it",
       no_correlator + XdrWriter().i32(INT32_MIN).bytes() + unknown, wqrpc_test::SUCCESS, reply_of({0})},
      {"the handle for none and a short one",
       no_correlator + XdrWriter().i32(2).bytes() + handle(std::string(4, '\0')) + handle("abc"),
       wqrpc_test::SUCCESS, reply_of({0, 1, 1})},
      {"a 17-byte handle", no_correlator + XdrWriter().i32(1).bytes() + handle(std::string(17, '\x01')),
       wqrpc_test::GARBAGE_ARGS, ""},
      {"a count the record cannot hold", no_correlator + XdrWriter().i32(0x10000000).bytes() + unknown,
       wqrpc_test::GARBAGE_ARGS, ""},
      {"a correlator of 512 bytes", handle(std::string(512, '\x07')) + XdrWriter().i32(1).bytes() + unknown,
       wqrpc_test::SUCCESS, reply_of({0, 1})},
      {"a correlator of 513 bytes", handle(std::string(513, '\x07')) + XdrWriter().i32(0).bytes(),
       wqrpc_test::GARBAGE_ARGS, ""},
      {"a correlator longer than the record", XdrWriter().u32(400).bytes(), wqrpc_test::GARBAGE_ARGS, ""},
  };
  uint32_t xid = 0;
  for (const Case& c : cases) {
    RpcReply reply;
    // All cases share one connection, so a refused request must leave it fit for the next call.
    ASSERT_TRUE(connection_.call(++xid, wqrpc_test::kDeleteState, c.arguments, reply)) << c.what;
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << c.what;
    EXPECT_EQ(reply.results, c.results) << c.what;
  }
}

}  // namespace
