#include "lib/tavrpcsvc/svc/svc_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lib/tavrpcsvc/svc/svc_dg.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;
using wire::kTestProgram;

constexpr uint32_t kEndWord = 0x454e4421;

std::string run_and_capture(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

struct ServerFixture {
  wire::Process server{wire::program_path("tavrpcsvc_test_server")};
  unsigned short port = server.handshake();
  ~ServerFixture() { EXPECT_FALSE(server.sanitizer_report()) << server.stderr_text(); }
};

// An outside client (libtirpc, its own process) reads a reply streamed in many fragments as one record, and
// the connection then carries the next call.
TEST(StreamedReply, OutsideClientReadsManyFragmentsAsOneRecord) {
  ServerFixture f;
  ASSERT_NE(f.port, 0) << f.server.handshake_line();
  std::string peer = wire::program_path("tavrpcsvc_tirpc_peer");
  if (access(peer.c_str(), X_OK) != 0) GTEST_SKIP() << "libtirpc client not built";
  for (const char *target : {"127.0.0.1 %u 4", "::1 %u 6"}) {
    SCOPED_TRACE(target);
    char args[64];
    std::snprintf(args, sizeof args, target, static_cast<unsigned>(f.port));
    std::string out = run_and_capture("timeout 60 " + peer + " " + args + " --stream 30000");
    EXPECT_EQ(out, "stream ok\nnull_after_stream ok\n");
  }
}

// Read through the wire: the fragments of one streamed record, the last one alone with the last-fragment
// bit, and the results start, the direct encodings and finish wrote, in order.
TEST(StreamedReply, FragmentsCarryStartStreamAndFinishInOrder) {
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  int fd = wire::connect_to("127.0.0.1", f.port);
  ASSERT_GE(fd, 0);
  struct Case {
    int count;
    int min_fragments;
  };
  const Case cases[] = {{0, 1}, {10, 1}, {5000, 3}, {100000, 40}};
  uint32_t xid = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    Bytes args;
    wire::put32(args, static_cast<uint32_t>(c.count));
    ASSERT_TRUE(wire::send_all(fd, wire::record(wire::call_body(++xid, kTestProgram, 1, 8, args))));
    Bytes rec;
    int fragments = 0;
    ASSERT_TRUE(wire::read_record(fd, &rec, 20000, &fragments));
    EXPECT_GE(fragments, c.min_fragments);
    wire::Reply r = wire::parse_reply(rec);
    EXPECT_EQ(r.xid, xid);
    ASSERT_EQ(r.accept_stat, 0u);
    ASSERT_EQ(r.results.size(), 4u * (static_cast<size_t>(c.count) + 2));
    wire::Reader rd(r.results);
    EXPECT_EQ(rd.u32(), static_cast<uint32_t>(c.count));
    int wrong = -1;
    for (int i = 0; i < c.count; i++)
      if (rd.u32() != static_cast<uint32_t>(i * 3) && wrong < 0) wrong = i;
    EXPECT_EQ(wrong, -1);
    EXPECT_EQ(rd.u32(), kEndWord);
  }
  wire::Reply after = wire::call(fd, 7, kTestProgram, 1, 0);
  EXPECT_EQ(after.accept_stat, 0u);
  close(fd);
}

// Without an open streamed reply there is no stream and nothing to finish; transports other than
// connections refuse to start one instead of stopping the process.
TEST(StreamedReply, NoStreamOutsideAnOpenReplyOrOffConnections) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  SVCXPRT *conn = ks_svc_fd_create(sv[0], 0, 0);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(ks_svc_sendreply_get_xdrs(conn), nullptr);
  EXPECT_EQ(ks_svc_sendreply_finish(conn, ks_xdrproc(xdr_void), nullptr), 0);
  SVC_DESTROY(conn);
  close(sv[1]);

  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(udp, 0);
  SVCXPRT *dg = ks_svc_dg_create(udp, 0, 0);
  ASSERT_NE(dg, nullptr);
  EXPECT_EQ(ks_svc_sendreply_start(dg, ks_xdrproc(xdr_void), nullptr), 0);
  EXPECT_EQ(ks_svc_sendreply_get_xdrs(dg), nullptr);
  EXPECT_EQ(dg->streaming, 0);
  SVC_DESTROY(dg);
}

}  // namespace
