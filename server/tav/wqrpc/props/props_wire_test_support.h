// Test-side tools for the property requests over the wire: a server over a copy of the sample site with
// alice logged in, and fetch_props and put_props arguments as a client writes them (the wire kit's writer,
// never the server's code).
#ifndef WQRPC_PROPS_PROPS_WIRE_TEST_SUPPORT_H
#define WQRPC_PROPS_PROPS_WIRE_TEST_SUPPORT_H

#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wqrpc_test {

constexpr uint32_t kFetchProps = 3;
constexpr uint32_t kPutProps = 4;

// One requested property: its id and its meta ids (none: a plain property).
struct PropAsk {
  int32_t id;
  std::vector<int32_t> metas;
};

// The body of a target after its type: the marshal kind and the record.
inline std::string target_record(int32_t marshal_kind, const std::string& record = std::string()) {
  return XdrWriter().i32(marshal_kind).raw(record).bytes();
}

// fetch_props: no correlator, the domain flag, the target, the requests (with the closing enum), the
// dynamic names, no context, no state.
inline std::string fetch_props_arguments(int32_t type, const std::string& target,
                                         const std::vector<PropAsk>& asks,
                                         const std::vector<std::pair<std::string, std::string>>& names = {}) {
  XdrWriter out;
  out.u32(0).boolean(true).i32(type).raw(target).i32(static_cast<int32_t>(asks.size()));
  for (const PropAsk& ask : asks) {
    out.i32(ask.id);
    if (ask.metas.empty()) continue;
    out.i32(-1);
    for (int32_t meta : ask.metas) out.i32(meta);
    out.i32(-2);
  }
  out.i32(0).i32(static_cast<int32_t>(names.size()));
  for (const auto& name : names) out.string(name.first).string(name.second);
  return out.boolean(false).boolean(false).bytes();
}

// put_props: no correlator, the domain flag, the target, `count` and the values' bytes (property id,
// value type, payload each), no dynamic names, the two flags.
inline std::string put_props_arguments(int32_t type, const std::string& target, int32_t count,
                                       const std::string& values, bool atomic = false) {
  return XdrWriter()
      .u32(0)
      .boolean(true)
      .i32(type)
      .raw(target)
      .i32(count)
      .raw(values)
      .i32(0)
      .boolean(atomic)
      .boolean(false)
      .bytes();
}

// A string value.
inline std::string string_value(int32_t prop_id, const std::string& text) {
  return XdrWriter().i32(prop_id).i32(100001).string(text).bytes();
}

// An error body without resource or causes, of kind 0.
inline XdrWriter& error_body(XdrWriter& out, int32_t reason, const std::string& message) {
  return out.i32(reason).string(message).i32(-1).i32(0).i32(0);
}

// The bytes as XDR words, for comparisons that print readably.
inline std::vector<uint32_t> words(const std::string& bytes) {
  XdrReader in(bytes);
  std::vector<uint32_t> out;
  while (!in.at_end() && !in.failed()) out.push_back(in.u32());
  return out;
}

// A wqrpc over its own copy of the sample site, alice logged in, over one connection.
class PropsOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_site(site_);
    ASSERT_TRUE(server_.start({}, site_.environment(environment())));
    if (!server_.read_handshake()) {
      server_.wait_exit(5000);
      FAIL() << "no handshake; exit " << server_.exit_code() << "; stderr: " << server_.standard_error();
    }
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    XdrReader in(call(kLogin, login_arguments({"alice", "sample-alice", "", ""})).results);
    ASSERT_EQ(in.u32(), 0u);
  }
  void TearDown() override { server_.shut_down(); }
  // Extra environment of the server.
  virtual std::vector<std::string> environment() const { return {}; }
  // Changes the copy of the site before the server starts.
  virtual void prepare_site(SampleSite& /*site*/) {}

  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    return reply;
  }
  // The results of a call that must be accepted.
  std::string results(uint32_t procedure, const std::string& args) {
    RpcReply reply = call(procedure, args);
    EXPECT_EQ(reply.accept_stat, SUCCESS);
    return reply.results;
  }

  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

}  // namespace wqrpc_test

#endif
