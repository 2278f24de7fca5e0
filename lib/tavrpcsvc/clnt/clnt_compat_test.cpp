/*
 * Tests the older client creation functions over real loopback sockets, and the netconfig-based
 * one for its refusals. A table drives the older forms against a test server process: each row
 * creates a client, compares the recorded meter calls, then either checks the creation status or
 * makes a call and destroys the client. The meter callbacks append to one global list, which the
 * fixture clears and which the table loop clears again for each row.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/testprogs/clnt_peers.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using peers::Address;

struct MeterCall {
  char kind;  // 't' or 'u'
  uint32_t prog, vers;
  CLIENT *client;
};
std::vector<MeterCall> g_meter_calls;

void tcp_meter(uint32_t prog, uint32_t vers, CLIENT *cl) { g_meter_calls.push_back({'t', prog, vers, cl}); }
void udp_meter(uint32_t prog, uint32_t vers, CLIENT *cl) { g_meter_calls.push_back({'u', prog, vers, cl}); }

// Takes a port from a loopback socket and closes that socket again, so a later connect to the port
// should find no listener.
unsigned short closed_port(int type) {
  unsigned short port = 0;
  int fd = peers::loopback_socket(type, false, &port);
  close(fd);
  return port;
}

class Metered : public testing::Test {
 protected:
  void SetUp() override {
    g_meter_calls.clear();
    ks_client_metering_enable(tcp_meter, udp_meter);
  }
  // Metering is process-wide state, so it is switched off here to keep the callbacks out of tests
  // that do not use this fixture.
  void TearDown() override { ks_client_metering_disable(); }
};

// Creation of the older forms against the server on our runtime, with the meter calls each one makes.
TEST_F(Metered, OlderFormsCreateClientsAndCallTheMeters) {
  wire::Process server(wire::program_path("tavrpcsvc_test_server"), {"-udp"});
  unsigned short port = server.handshake();
  ASSERT_NE(port, 0);
  const uint32_t prog = wire::kTestProgram;
  const timeval wait = {2, 0};
  sockaddr_un unix_addr{};
  unix_addr.sun_family = AF_UNIX;

  enum Form { kTcp, kUdp, kTcpSockaddr, kUdpSockaddr };
  struct Row {
    const char *name;
    Form form;
    const char *host;
    unsigned short port;
    bool unix_family;
    bool created;
    std::vector<clnt_stat> failure;  // creation status when not created (one of)
    const char *meter;               // the meters called, in order ("t", "u", or "")
  };
  const unsigned short closed = closed_port(SOCK_STREAM);
  // The rows pin down an asymmetry: a failed IPv4 TCP creation still calls its meter, while the
  // failed IPv6 and UDP ones leave the list empty.
  const Row rows[] = {
      {"tcp", kTcp, "127.0.0.1", port, false, true, {}, "t"},
      {"tcp where nothing listens", kTcp, "127.0.0.1", closed, false, false, {RPC_SYSTEMERROR}, "t"},
      {"udp", kUdp, "127.0.0.1", port, false, true, {}, "u"},
      // Without a port, the port mapper is asked: none runs, or it does not know the program.
      {"udp without port", kUdp, "127.0.0.1", 0, false, false, {RPC_PMAPFAILURE, RPC_PROGNOTREGISTERED}, ""},
      {"tcp IPv4 sockaddr", kTcpSockaddr, "127.0.0.1", port, false, true, {}, "t"},
      {"tcp IPv6 sockaddr", kTcpSockaddr, "::1", port, false, true, {}, "t"},
      {"udp IPv6 sockaddr", kUdpSockaddr, "::1", port, false, true, {}, "u"},
      {"tcp IPv6 sockaddr without port", kTcpSockaddr, "::1", 0, false, false, {RPC_UNKNOWNADDR}, ""},
      {"tcp IPv6 sockaddr nothing listens", kTcpSockaddr, "::1", closed, false, false, {RPC_SYSTEMERROR}, ""},
      {"udp other family", kUdpSockaddr, "", 0, true, false, {RPC_UNKNOWNADDR}, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    g_meter_calls.clear();
    // The row for another family has an empty host, so a valid one is substituted to construct the
    // object; the call itself then gets unix_addr.
    Address addr(r.unix_family ? "127.0.0.1" : r.host, r.port);
    sockaddr *sa = r.unix_family ? reinterpret_cast<sockaddr *>(&unix_addr) : addr.sa();
    // A negative descriptor asks the creation function to make its own socket and return it
    // through this variable.
    int sock = -1;
    CLIENT *cl = nullptr;
    switch (r.form) {
      case kTcp: cl = ks_clnttcp_create(addr.sin(), prog, 1, &sock, 0, 0); break;
      case kUdp: cl = ks_clntudp_create(addr.sin(), prog, 1, wait, &sock); break;
      case kTcpSockaddr: cl = ks_clnttcp_create_sockaddr(sa, prog, 1, &sock, 0, 0); break;
      case kUdpSockaddr: cl = ks_clntudp_create_sockaddr(sa, prog, 1, wait, &sock, 0, 0); break;
    }
    std::string meters;
    for (const MeterCall &m : g_meter_calls) {
      meters += m.kind;
      EXPECT_EQ(m.prog, prog);
      EXPECT_EQ(m.vers, 1u);
      // Holds for the failed TCP row too, where both pointers are null.
      EXPECT_EQ(m.client, cl);
    }
    EXPECT_EQ(meters, r.meter);
    if (!r.created) {
      EXPECT_EQ(cl, nullptr);
      rpc_createerr *ce = __ks_rpc_createerr();
      // The status must be one of those the row lists, since the outcome without a port depends on
      // whether the host runs a port mapper.
      EXPECT_NE(std::find(r.failure.begin(), r.failure.end(), ce->cf_stat), r.failure.end()) << ce->cf_stat;
      continue;
    }
    ASSERT_NE(cl, nullptr) << ks_clnt_spcreateerror("create");
    EXPECT_GE(sock, 0);
    // Creating a UDP client does not show that the server answers, so a call to procedure 0, with
    // no arguments or results, proves the client works.
    EXPECT_EQ(CLNT_CALL(cl, 0, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, timeval{10, 0}), RPC_SUCCESS);
    if (r.form == kUdp || r.form == kUdpSockaddr) {
      timeval retry{};
      ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_RETRY_TIMEOUT, &retry));
      // Reads back the 2 seconds given as wait, which shows that creation passed it on as the
      // retry time-out.
      EXPECT_EQ(retry.tv_sec, 2);
    }
    // The socket made for the client is not inherited, and is closed on destroy.
    EXPECT_EQ(fcntl(sock, F_GETFD), FD_CLOEXEC);
    CLNT_DESTROY(cl);
    // fcntl fails on a descriptor that is no longer open, so -1 means that destroying the client
    // closed the socket.
    EXPECT_EQ(fcntl(sock, F_GETFD), -1);
  }
  EXPECT_FALSE(server.sanitizer_report()) << server.stderr_text();
}

TEST_F(Metered, RefusedConnectionLeavesItsCreationText) {
  // Copies the address by value, because the temporary Address is gone at the end of this
  // statement and a pointer into it would dangle.
  sockaddr_in addr = *Address("127.0.0.1", closed_port(SOCK_STREAM)).sin();
  int sock = -1;
  EXPECT_EQ(ks_clnttcp_create(&addr, wire::kTestProgram, 1, &sock, 0, 0), nullptr);
  // After a failure the caller's variable must not hold the number of a closed descriptor.
  EXPECT_EQ(sock, -1);
  ASSERT_EQ(g_meter_calls.size(), 1u);
  EXPECT_EQ(g_meter_calls[0].client, nullptr);
  EXPECT_STREQ(ks_clnt_spcreateerror("tcp"), "tcp: RPC: Remote system error - [WINSOCK] Connection refused");
}

TEST(ClientOnSocket, RefusesAnAddressOfAnotherFamilyAndAMissingNetconfig) {
  Address v6("::1", 9);
  // An IPv6 address is paired with the IPv4 entry "tcp"; the second call keeps that address but
  // passes no entry, and its different status shows that the missing entry is what gets reported.
  EXPECT_EQ(ks_clnt_tli_create(-1, ks_getnetconfigent("tcp"), &v6.nb, wire::kTestProgram, 1, 0, 0), nullptr);
  EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_UNKNOWNHOST);
  EXPECT_EQ(ks_clnt_tli_create(-1, nullptr, &v6.nb, wire::kTestProgram, 1, 0, 0), nullptr);
  EXPECT_EQ(__ks_rpc_createerr()->cf_stat, RPC_UNKNOWNPROTO);
}

}  // namespace
