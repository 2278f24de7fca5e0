/*
 * Runs the datagram client against real loopback sockets. Most tests start a ScriptedUdpServer,
 * whose script runs on its own thread and decides which datagrams to answer, ignore or falsify,
 * while the test thread makes calls through client_to and call_int. The tests then check status,
 * decoded value and elapsed time, covering stray replies, resending, time-outs, network errors,
 * credential refresh and control requests. Each script has to end by itself, since the server's
 * destructor waits for it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/testprogs/clnt_peers.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using peers::Address;
using wire::Bytes;
using Clock = std::chrono::steady_clock;

TEST(DatagramClient, CallsBothServersOverIPv4AndIPv6) {
  peers::expect_standard_calls_of_all_peers("udp", "udp6", false);
}

// A datagram server played by the test: the script gets the socket and answers what it likes.
class ScriptedUdpServer {
 public:
  // Members are initialised in the order of their declaration: port_ is zeroed, loopback_socket
  // fills it in while making fd_, and only then does the thread start. Moving port_ behind fd_
  // would reset the port to 0, and moving thread_ ahead of fd_ would hand the script an unset
  // socket.
  explicit ScriptedUdpServer(std::function<void(int)> script)
      : fd_(peers::loopback_socket(SOCK_DGRAM, false, &port_)), thread_([this, script] { script(fd_); }) {}
  // The join comes before the close, so the script never works on a closed socket. This is why
  // scripts receive with a time-out.
  ~ScriptedUdpServer() {
    thread_.join();
    close(fd_);
  }
  unsigned short port() const { return port_; }

 private:
  unsigned short port_ = 0;
  int fd_;
  std::thread thread_;
};

struct Datagram {
  Bytes bytes;
  sockaddr_storage from{};
  socklen_t fromlen = sizeof from;
};

bool receive(int fd, Datagram *d, int timeout_ms) {
  if (!wire::wait_readable(fd, timeout_ms)) return false;
  // Large enough for any UDP datagram; cut to the received length below.
  d->bytes.resize(65536);
  // recvfrom overwrites the length, so it is reset for scripts that reuse one Datagram in a loop.
  d->fromlen = sizeof d->from;
  ssize_t n =
      recvfrom(fd, d->bytes.data(), d->bytes.size(), 0, reinterpret_cast<sockaddr *>(&d->from), &d->fromlen);
  if (n < 0) return false;
  d->bytes.resize(static_cast<size_t>(n));
  return true;
}

void answer(int fd, const Datagram &to, const Bytes &b) {
  sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to.from), to.fromlen);
}

// An accepted reply carrying one int.
Bytes int_reply(uint32_t xid, uint32_t value) {
  Bytes b;
  // In order: transaction id, reply, accepted, verifier flavour and length of zero, success, and
  // the result.
  for (uint32_t w : {xid, 1u, 0u, 0u, 0u, 0u, value}) wire::put32(b, w);
  return b;
}

CLIENT *client_to(unsigned short port) {
  Address addr("127.0.0.1", port);
  return ks_clnt_tli_create(-1, ks_getnetconfigent("udp"), &addr.nb, wire::kTestProgram, 1, 0, 0);
}

// The null argument routine is replaced by xdr_void in the client, so procedure 3 is called
// without arguments.
clnt_stat call_int(CLIENT *cl, int *out, timeval timeout) {
  return CLNT_CALL(cl, 3, nullptr, nullptr, ks_xdrproc(xdr_int), out, timeout);
}

// Three answers go out before the client may succeed: 3 bytes, too short for a 4-byte id; a
// well-formed reply with the id one too high; and the right one. A result of 222 rather than 111
// shows that the first two were skipped.
TEST(DatagramClient, ShortDatagramsAndRepliesToOtherCallsAreIgnored) {
  ScriptedUdpServer server([](int fd) {
    Datagram call;
    if (!receive(fd, &call, 5000)) return;
    uint32_t xid = wire::Reader(call.bytes).u32();
    answer(fd, call, Bytes{1, 2, 3});
    answer(fd, call, int_reply(xid + 1, 111));
    answer(fd, call, int_reply(xid, 222));
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  int out = 0;
  EXPECT_EQ(call_int(cl, &out, timeval{5, 0}), RPC_SUCCESS);
  EXPECT_EQ(out, 222);
  CLNT_DESTROY(cl);
}

// The script stays silent on the first copy and answers the second. Equal bytes show that a resend
// reuses the encoded message, id included. The counters are atomic because the script runs on
// another thread, and they are set before the answer goes out, so they are final once the call
// returns.
TEST(DatagramClient, CallIsSentAgainAfterTheRetryTimeOut) {
  std::atomic<int> copies{0};
  std::atomic<bool> same_xid{true};
  ScriptedUdpServer server([&](int fd) {
    Datagram first, second;
    if (!receive(fd, &first, 5000)) return;
    copies++;
    if (!receive(fd, &second, 5000)) return;
    copies++;
    same_xid = first.bytes == second.bytes;
    answer(fd, second, int_reply(wire::Reader(second.bytes).u32(), 5));
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  timeval retry = {0, 200000};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry));
  int out = 0;
  EXPECT_EQ(call_int(cl, &out, timeval{5, 0}), RPC_SUCCESS);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(copies, 2);
  EXPECT_TRUE(same_xid);
  CLNT_DESTROY(cl);
}

// The rows share one client, so their order matters: the first relies on no total having been set,
// the second sets 1 second, which must win over the call's 25, and the third unsets it, so that
// the call's zero ends it at once.
TEST(DatagramClient, TotalTimeOutComesFromTheCallUnlessSetByControl) {
  struct Row {
    const char *name;
    timeval control;  // usec -2: no control request
    timeval call;
    int min_ms, max_ms;
  };
  const Row rows[] = {
      {"from the call", {0, -2}, {1, 0}, 950, 3000},
      {"set by control", {1, 0}, {25, 0}, 950, 3000},
      {"control unset again", {0, -1}, {0, 0}, 0, 500},
  };
  // Never answers. It stops after 1.5 seconds of silence, which is longer than the gap of about 1
  // second between the rows' calls.
  ScriptedUdpServer server([](int fd) {
    Datagram d;
    while (receive(fd, &d, 1500)) {
    }
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    timeval control = r.control;
    if (control.tv_usec != -2) {
      ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &control));
    }
    auto start = Clock::now();
    int out;
    EXPECT_EQ(call_int(cl, &out, r.call), RPC_TIMEDOUT);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, r.min_ms);
    EXPECT_LE(ms, r.max_ms);
    EXPECT_STREQ(ks_clnt_sperror(cl, "prefix"), "prefix: RPC: Timed out");
  }
  CLNT_DESTROY(cl);
}

TEST(DatagramClient, PortWithoutServerEndsTheCallAtOnce) {
  unsigned short port = 0;
  int fd = peers::loopback_socket(SOCK_DGRAM, false, &port);
  ASSERT_GE(fd, 0);
  // The port was free a moment ago, so after the close nothing should be listening there.
  close(fd);
  CLIENT *cl = client_to(port);
  ASSERT_NE(cl, nullptr);
  int out;
  auto start = Clock::now();
  EXPECT_EQ(call_int(cl, &out, timeval{20, 0}), RPC_CANTRECV);
  // Ending well before the 20-second total shows that the network's error ended the call, not the
  // time-out.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_STREQ(ks_clnt_sperror(cl, "x"), "x: RPC: Unable to receive; errno = [WINSOCK] Connection refused");
  CLNT_DESTROY(cl);
}

// Every attempt is refused. The first two refusals each refresh the credential and try again; the
// third finds no refresh left and ends the call with the error.
TEST(DatagramClient, AuthenticationErrorRefreshesTheCredentialTwice) {
  std::atomic<int> calls{0};
  ScriptedUdpServer server([&](int fd) {
    Datagram d;
    while (receive(fd, &d, 1500)) {
      calls++;
      answer(fd, d, peers::auth_error_reply(wire::Reader(d.bytes).u32()));
    }
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  peers::CountingAuth auth;
  // The credential lives on the test's stack, which works because destroying the client leaves
  // cl_auth alone.
  cl->cl_auth = &auth.auth;
  int out;
  EXPECT_EQ(call_int(cl, &out, timeval{5, 0}), RPC_AUTHERROR);
  EXPECT_EQ(auth.refreshes, 2);
  CLNT_DESTROY(cl);
}

TEST(DatagramClient, ControlRequests) {
  ScriptedUdpServer server([](int fd) {
    Datagram d;
    if (receive(fd, &d, 5000)) answer(fd, d, int_reply(wire::Reader(d.bytes).u32(), 1));
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  timeval t{};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_RETRY_TIMEOUT, &t));
  EXPECT_EQ(t.tv_sec, 15);
  // Each pair lies just outside one end of the accepted range; microseconds of -1 would pass, so
  // -2 is used.
  const timeval rejected[] = {{-1, 0}, {100000001, 0}, {1, 1000001}, {1, -2}};
  for (timeval r : rejected)
    EXPECT_FALSE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &r)) << r.tv_sec << " " << r.tv_usec;
  sockaddr_storage big{};
  // One byte more than the 128 that sockaddr_storage holds on Linux.
  netbuf too_long{sizeof big, 129, &big};
  EXPECT_FALSE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &too_long));
  // The address is changed back and forth; calls go to the one set last.
  Address elsewhere("127.0.0.1", 9);
  Address home("127.0.0.1", server.port());
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &elsewhere.nb));
  netbuf nb{};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &nb));
  // nb.buf points into the client, so it is read before the address is set again.
  EXPECT_EQ(ntohs(static_cast<sockaddr_in *>(nb.buf)->sin_port), 9);
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_SVC_ADDR, &home.nb));
  // The client stores 4999, the call counts up and sends 5000, and CLGET_XID then reads 5000 back.
  uint32_t xid = 5000;
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_XID, &xid));
  int out = 0;
  EXPECT_EQ(call_int(cl, &out, timeval{5, 0}), RPC_SUCCESS);
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_XID, &xid));
  EXPECT_EQ(xid, 5000u);
  EXPECT_FALSE(CLNT_CONTROL(cl, 17, &xid));
  CLNT_DESTROY(cl);
}

}  // namespace
