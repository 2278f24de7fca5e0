/*
 * Drives the UDP transport end to end over loopback, with the server and the client socket in a
 * single thread. Each send also serves the datagram, so any answer is already queued when the test
 * asks for it. The dispatch routine counts its runs, which is how the tests tell a cached reply
 * from a fresh one.
 */
#include "lib/tavrpcsvc/svc/svc_dg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;

constexpr uint32_t kProgram = 0x40000100;
std::atomic<int> g_runs{0};

void counting_dispatch(svc_req *rq, SVCXPRT *xprt) {
  g_runs++;
  // The result reveals which procedure ran: 4 gives 40.
  int n = static_cast<int>(rq->rq_proc) * 10;
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &n);
}

// A UDP transport made here, served in this thread, and a client socket talking to it.
struct DatagramPair {
  SVCXPRT *xprt = nullptr;
  int client = -1;
  sockaddr_in server{};

  DatagramPair() {
    xprt = ks_svcudp_create(-1);
    // The client then stays -1, and the destructor skips whatever was not made.
    if (!xprt) return;
    socklen_t len = sizeof server;
    getsockname(xprt->xp_fd, reinterpret_cast<sockaddr *>(&server), &len);
    // Only the port is taken from the server's own address; the client reaches it through
    // loopback.
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    client = socket(AF_INET, SOCK_DGRAM, 0);
    ks_svc_register(xprt, kProgram, 1, counting_dispatch, 0);
  }
  ~DatagramPair() {
    if (client >= 0) close(client);
    ks_svc_unregister(kProgram, 1);
    if (xprt) SVC_DESTROY(xprt);
  }
  void send(const Bytes &b) {
    sendto(client, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&server), sizeof server);
    wire::wait_readable(xprt->xp_fd, 5000);
    // Receives, dispatches and replies before returning, so no server thread is needed.
    ks_svc_getreq_xprt(xprt);
  }
  bool reply(wire::Reply *out) {
    // Running out the 500 ms is how a test sees that no reply was sent.
    if (!wire::wait_readable(client, 500)) return false;
    // Larger than the 8800 bytes the server's buffer is created with, so replies are not cut off.
    Bytes b(9000);
    ssize_t n = recv(client, b.data(), b.size(), 0);
    if (n <= 0) return false;
    b.resize(static_cast<size_t>(n));
    *out = wire::parse_reply(b);
    return true;
  }
};

TEST(DatagramTransport, AnswersCallsAndDropsRunts) {
  DatagramPair p;
  ASSERT_NE(p.xprt, nullptr);
  EXPECT_EQ(p.xprt->xp_type, NC_TPI_CLTS);
  EXPECT_STREQ(p.xprt->xp_netid, "udp");
  EXPECT_NE(p.xprt->xp_port, 0);
  p.send(wire::call_body(1, kProgram, 1, 4));
  wire::Reply r;
  ASSERT_TRUE(p.reply(&r));
  EXPECT_EQ(r.xid, 1u);
  EXPECT_EQ(wire::Reader(r.results).u32(), 40u);
  EXPECT_EQ(p.xprt->xp_addrlen, 16);

  p.send(Bytes(15, 0));  // too short to be a call
  EXPECT_FALSE(p.reply(&r));
  // Version 7 is not registered; accept status 2 is the protocol's program version mismatch.
  p.send(wire::call_body(2, kProgram, 7, 0));
  ASSERT_TRUE(p.reply(&r));
  EXPECT_EQ(r.accept_stat, 2u);
}

TEST(DatagramTransport, CacheAnswersRetransmissionsWithoutRunningTheProcedureAgain) {
  DatagramPair p;
  ASSERT_NE(p.xprt, nullptr);
  ASSERT_EQ(svc_enablecache(p.xprt, 4), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(svc_enablecache(p.xprt, 4), 0);
  // The format puts a space between its two arguments and the second is itself a space, hence two
  // before the newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "svc_enablecache: cache already enabled  \n");
  // The counter is shared by the tests, so it starts again here.
  g_runs = 0;
  wire::Reply r;
  // Id and procedure are equal, so each call has its own result. Five replies in four slots leave
  // calls 2 to 5 cached.
  for (uint32_t xid = 1; xid <= 5; xid++) {
    p.send(wire::call_body(xid, kProgram, 1, xid));
    ASSERT_TRUE(p.reply(&r));
  }
  EXPECT_EQ(g_runs, 5);
  // A retransmission of call 5 comes from the cache; call 1 was evicted by the fifth reply and runs again.
  p.send(wire::call_body(5, kProgram, 1, 5));
  ASSERT_TRUE(p.reply(&r));
  EXPECT_EQ(r.xid, 5u);
  EXPECT_EQ(wire::Reader(r.results).u32(), 50u);
  EXPECT_EQ(g_runs, 5);
  p.send(wire::call_body(1, kProgram, 1, 1));
  ASSERT_TRUE(p.reply(&r));
  EXPECT_EQ(g_runs, 6);
  // The same transaction id for another procedure is not a retransmission.
  p.send(wire::call_body(5, kProgram, 1, 6));
  ASSERT_TRUE(p.reply(&r));
  // Call 1, on its second run, replaced call 2, so the reply to call 5 was still cached. Only the
  // procedure number differs, and the answer is 60 instead of the stored 50.
  EXPECT_EQ(wire::Reader(r.results).u32(), 60u);
  EXPECT_EQ(g_runs, 7);
}

}  // namespace
