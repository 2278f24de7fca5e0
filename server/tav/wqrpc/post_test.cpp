// post through the real program over a copy of the sample site: the request's variables and body in, the
// multipart response out in chunks.
#include "server/tav/wqrpc/post_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wqrpc_test::get;
using wqrpc_test::post_arguments;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::PostResponse;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;
using wqrpc_test::view_uuid;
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

}  // namespace
