/*
 * Checks how server transports are created, which registrations are refused, how the raw transport
 * serves a call and which connection the idle clean-up closes. Everything runs in one process
 * without the service loop: the raw test puts a call into the shared buffer and dispatches it by
 * hand, and the idle test passes in its own descriptor set. Results are read back from the
 * transport's fields, the kernel, a client socket or captured standard error.
 */
#include "lib/tavrpcsvc/svc/svc_generic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/tavrpcsvc/svc/svc_raw.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/svc/svc_simple.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using wire::Bytes;

// The storage is large enough for either family, and anything other than AF_INET is read as IPv6.
// The port comes back in host order, so it can be compared with xp_port and passed to connect_to.
unsigned short port_of(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
}

TEST(TransportCreation, OlderTcpFormKeepsAChosenPortAndListens) {
  // A socket the program bound itself, on IPv6 as the servers make theirs.
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 sin6{};
  sin6.sin6_family = AF_INET6;
  sin6.sin6_addr = in6addr_loopback;
  // The zeroed address leaves the port at 0, so the kernel picks a free one; it can be read only
  // after the bind.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sin6), sizeof sin6), 0);
  unsigned short chosen = port_of(fd);
  SVCXPRT *xprt = ks_svctcp_create(fd, 8192, 8192);
  ASSERT_NE(xprt, nullptr);
  EXPECT_EQ(xprt->xp_port, chosen);
  EXPECT_EQ(xprt->xp_type, NC_TPI_COTS_ORD);
  // SO_ACCEPTCONN reads 1 only for a listening socket. The test never calls listen itself, so this
  // shows that the creation did.
  int listening = 0;
  socklen_t len = sizeof listening;
  getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len);
  EXPECT_EQ(listening, 1);
  int client = wire::connect_to("::1", chosen);
  EXPECT_GE(client, 0);
  close(client);
  SVC_DESTROY(xprt);

  // Without a socket one is made and bound to a port of the dynamic range.
  xprt = ks_svctcp_create(-1, 0, 0);
  ASSERT_NE(xprt, nullptr);
  // The dynamic range is 49152 to 65535; its end is also the largest port there is, so only the
  // lower bound needs a check.
  EXPECT_GE(xprt->xp_port, 49152);
  EXPECT_STREQ(xprt->xp_netid, "tcp");
  SVC_DESTROY(xprt);
}

TEST(TransportCreation, TransportForANetconfigEntry) {
  struct Case {
    const char *netid;
    int type;
  };
  for (const Case &c : {Case{"tcp6", NC_TPI_COTS_ORD}, Case{"udp6", NC_TPI_CLTS}, Case{"udp", NC_TPI_CLTS}}) {
    SCOPED_TRACE(c.netid);
    SVCXPRT *xprt = ks_svc_tli_create(-1, ks_getnetconfigent(c.netid), nullptr, 0, 0);
    ASSERT_NE(xprt, nullptr);
    EXPECT_EQ(xprt->xp_type, c.type);
    EXPECT_STREQ(xprt->xp_netid, c.netid);
    EXPECT_STREQ(xprt->xp_tp, "-");
    SVC_DESTROY(xprt);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(ks_svc_tli_create(-1, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(ks_svc_tp_create(nullptr, 1, 1, nullptr), nullptr);
  EXPECT_EQ(ks_svc_create(nullptr, 1, 1, "sctp"), 0);
  // All three refusals are captured together, so this also fixes their order and shows that
  // nothing else was written.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ks_svc_tli_create: invalid netconfig\n"
            "ks_svc_tp_create: invalid netconfig structure for prog 1 vers 1\n"
            "ks_svc_create: unknown protocol\n");
}

TEST(TransportCreation, ListenAcceptsASocketThatListensAlready) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
  EXPECT_EQ(ks_svc_listen(fd, 5, "test"), 0);
  EXPECT_EQ(ks_svc_listen(fd, 5, "test"), 0);
  close(fd);
  // A datagram socket cannot listen, which forces the failure path; only the part of the message
  // that carries the caller's label is compared.
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ks_svc_listen(udp, 5, "test"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("test: cannot listen"), std::string::npos);
  close(udp);
}

TEST(SimplifiedRegistration, RefusesProcedureZeroAndUnknownNetworkTypes) {
  testing::internal::CaptureStderr();
  // Each call has a single wrong argument: first procedure 0 with a known network type, then an
  // acceptable procedure with an unknown type. Each message therefore has one possible cause.
  EXPECT_EQ(ks_rpc_reg(0x40000200, 1, 0, nullptr, ks_xdrproc(xdr_void), ks_xdrproc(xdr_void), "tcp"), -1);
  EXPECT_EQ(ks_rpc_reg(0x40000200, 1, 1, nullptr, ks_xdrproc(xdr_void), ks_xdrproc(xdr_void), "sctp"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ks_rpc_reg:  can't reassign procedure number 0\n"
            "ks_rpc_reg: : can't find appropriate transport\n");
}

// Answers with the argument plus the procedure number, so one result shows that both were decoded.
// A failed decode sends the error reply and returns, so that no second reply follows.
void raw_dispatch(svc_req *rq, SVCXPRT *xprt) {
  int v = 0;
  if (!svc_getargs(xprt, ks_xdrproc(xdr_int), &v)) {
    ks_svcerr_decode(xprt);
    return;
  }
  v += static_cast<int>(rq->rq_proc);
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_int), &v);
}

TEST(RawTransport, ServesACallThroughTheSharedBuffer) {
  SVCXPRT *raw = ks_svc_raw_create();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw, ks_svcraw_create());
  EXPECT_EQ(raw->xp_type, NC_TPI_RAW);
  // Protocol 0 keeps the registration inside the process, so the test needs no port mapper.
  ASSERT_EQ(ks_svc_register(raw, 0x40000300, 1, raw_dispatch, 0), 1);
  Bytes args;
  wire::put32(args, 40);
  Bytes call = wire::call_body(3, 0x40000300, 1, 2, args);
  // The raw transport decodes from the first byte of the buffer, without a record mark, so the
  // bare call body goes to offset 0.
  std::memcpy(ks_rpc_rawcombuf(), call.data(), call.size());
  ks_svc_getreq_xprt(raw);
  // The reply has overwritten the call in the same buffer. An accepted reply with an empty
  // verifier takes six 4-byte words and the int result one more, 28 bytes in all, so 32 are
  // enough.
  Bytes reply(ks_rpc_rawcombuf(), ks_rpc_rawcombuf() + 32);
  wire::Reply r = wire::parse_reply(reply);
  EXPECT_EQ(r.xid, 3u);
  // Argument 40 plus procedure number 2.
  EXPECT_EQ(wire::Reader(r.results).u32(), 42u);
  // The registration list belongs to the whole process, so the entry would otherwise remain for
  // later tests.
  ks_svc_unregister(0x40000300, 1);
}

// The idle clean-up closes connections that have received nothing for too long; with a limit of 0 it closes
// the one idle longest.
TEST(IdleCleanUp, ClosesTheConnectionIdleLongest) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(lfd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
  listen(lfd, 5);
  unsigned short port = port_of(lfd);
  // The kernel completes connections in the listen queue, so one thread can connect twice before
  // it accepts. The test counts on accept returning them in that order, which makes s1 the peer of
  // c1.
  int c1 = wire::connect_to("127.0.0.1", port);
  int c2 = wire::connect_to("127.0.0.1", port);
  int s1 = accept(lfd, nullptr, nullptr);
  int s2 = accept(lfd, nullptr, nullptr);
  SVCXPRT *x1 = ks_svc_fd_create(s1, 0, 0);
  // Sets the two creation times apart, so that x1 is clearly the one idle longer.
  usleep(20000);
  SVCXPRT *x2 = ks_svc_fd_create(s2, 0, 0);
  ASSERT_NE(x1, nullptr);
  ASSERT_NE(x2, nullptr);
  // The size of an IPv4 sockaddr_in.
  EXPECT_EQ(x1->xp_addrlen, 16);
  ks_fd_set set{};
  set.fd_array[set.fd_count++] = s1;
  set.fd_array[set.fd_count++] = s2;
  EXPECT_EQ(ks_svc_clean_idle(&set, 30, 1), 0);  // nothing idle for 30 seconds
  EXPECT_EQ(ks_svc_clean_idle(&set, 0, 0), 0);   // blocking connections are left alone
  // Both connections exceed a limit of 0, yet just one is closed; the checks below show that it is
  // x1.
  EXPECT_EQ(ks_svc_clean_idle(&set, 0, 1), 1);
  EXPECT_TRUE(wire::closed_by_peer(c1, 2000));
  EXPECT_FALSE(ks_xprt_is_registered(x1));
  EXPECT_TRUE(ks_xprt_is_registered(x2));
  // The clean-up has already removed x1, so x2 is the only transport left to destroy.
  SVC_DESTROY(x2);
  close(c1);
  close(c2);
  close(lfd);
}

}  // namespace
