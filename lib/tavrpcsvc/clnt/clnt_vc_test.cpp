/*
 * Runs connection clients against real servers: a standard set of peers, a threaded server
 * process, and servers scripted inside the test. A scripted server handles one connection on its
 * own thread, so script and test body run side by side and signal each other through atomics. The
 * server object is declared before the client and waits for its thread when it leaves scope. A
 * test must therefore let the script finish first, by setting a flag, destroying the client or
 * closing the socket.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/testprogs/clnt_peers.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using peers::Address;
using wire::Bytes;

const timeval kTenSeconds = {10, 0};

TEST(ConnectionClient, CallsBothServersOverIPv4AndIPv6) {
  peers::expect_standard_calls_of_all_peers("tcp", "tcp6", true);
}

// A server played by the test on one accepted connection.
class ScriptedServer {
 public:
  // The initialisers follow the declaration order of the members: port_ is zeroed, loopback_socket
  // then fills it in while making listener_, and the thread starts last. Moving thread_ ahead of
  // listener_ would let accept run on an uninitialised descriptor.
  explicit ScriptedServer(std::function<void(int)> script, bool v6 = false)
      : listener_(peers::loopback_socket(SOCK_STREAM, v6, &port_)), thread_([this, script] {
          int fd = accept(listener_, nullptr, nullptr);
          // accept fails when the destructor shuts the listener down before a client has
          // connected; the script is then skipped.
          if (fd < 0) return;
          script(fd);
          close(fd);
        }) {}
  ~ScriptedServer() {
    // Shutting down the listener wakes a thread still blocked in accept, so join can return. The
    // descriptor is closed only after the join, when the thread can no longer use it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  unsigned short port() const { return port_; }

 private:
  unsigned short port_ = 0;
  int listener_;
  std::thread thread_;
};

CLIENT *client_to(unsigned short port) {
  Address addr("127.0.0.1", port);
  // The -1 passes no socket, so the client makes its own; ControlRequests depends on this when it
  // checks who closes the descriptor.
  return ks_clnt_tli_create(-1, ks_getnetconfigent("tcp"), &addr.nb, wire::kTestProgram, 1, 0, 0);
}

Bytes accepted_null_reply(uint32_t xid) {
  Bytes b;
  // The six words are the transaction id, 1 for a reply, 0 for accepted, an empty verifier (flavor
  // 0, length 0) and 0 for success. A procedure without results adds nothing after them.
  for (uint32_t w : {xid, 1u, 0u, 0u, 0u, 0u}) wire::put32(b, w);
  return b;
}

TEST(ConnectionClient, FailedCallsGiveTheirStatusAndText) {
  struct Row {
    const char *name;
    bool close_after_call;
    clnt_stat want;
    int error;
    const char *text;
  };
  const Row rows[] = {
      {"server never answers", false, RPC_TIMEDOUT, 0, "call: RPC: Timed out"},
      {"server closes the connection", true, RPC_CANTRECV, 10054,
       "call: RPC: Unable to receive; errno = [WINSOCK] Connection reset by peer"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    std::atomic<bool> done{false};
    ScriptedServer server([&](int fd) {
      Bytes call;
      // The call is read in both rows, so the client fails while waiting for the reply and not
      // while sending.
      wire::read_record(fd, &call, 5000);
      // Returning from the script makes the server thread close the connection. In the other row
      // the script keeps it open and silent until the test sets done.
      if (r.close_after_call) return;
      while (!done) usleep(10000);
    });
    CLIENT *cl = client_to(server.port());
    ASSERT_NE(cl, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CLNT_CALL(cl, 0, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, timeval{1, 500000}), r.want);
    auto took = std::chrono::steady_clock::now() - start;
    if (r.want == RPC_TIMEDOUT) {
      // The call's time-out is 1.5 seconds; the lower bound allows 50 ms of slack for clock
      // rounding. A client that dropped the microseconds would return after about 1 second and
      // fail here.
      EXPECT_GE(took, std::chrono::milliseconds(1450));
    }
    EXPECT_LT(took, std::chrono::seconds(5));
    rpc_err e{};
    CLNT_GETERR(cl, &e);
    // Zero in the error column means the row expects no particular error number, so the field is
    // not compared.
    if (r.error) {
      EXPECT_EQ(e.ru.RE_errno, r.error);
    }
    EXPECT_STREQ(ks_clnt_sperror(cl, "call"), r.text);
    // Must come before the end of the loop body, where the server's destructor joins a thread that
    // may still be polling this flag.
    done = true;
    CLNT_DESTROY(cl);
  }
}

// A call with no result filter and a zero time-out stays in the buffer and leaves with the next call;
// replies with other transaction ids are passed over.
TEST(ConnectionClient, BatchedCallLeavesWithTheNextOneAndForeignRepliesAreSkipped) {
  std::vector<Bytes> records;
  std::atomic<bool> batched_arrived_alone{false};
  std::atomic<bool> looked{false};
  ScriptedServer server([&](int fd) {
    // Nothing may arrive within 200 ms: the batched call should still be in the client's buffer.
    // The result is stored before looked is set, so the test body sends its second call only after
    // this check.
    batched_arrived_alone = wire::wait_readable(fd, 200);
    looked = true;
    for (int i = 0; i < 2; i++) {
      Bytes rec;
      if (!wire::read_record(fd, &rec, 5000)) return;
      records.push_back(rec);
    }
    // The last record is the call that waits for a reply. With id 999 the first reply carries
    // 1076, which the client must pass over, and the second carries 999.
    uint32_t xid = wire::Reader(records.back()).u32();
    wire::send_all(fd, wire::record(accepted_null_reply(xid + 77)));
    wire::send_all(fd, wire::record(accepted_null_reply(xid)));
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  // A known starting id makes the ids on the wire predictable: 1000 for the batched call and 999
  // for the one after it.
  uint32_t next = 1000;
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_XID, &next));
  std::string text = "queued";
  char *in = &text[0];
  // Success here means only that the call was queued; no reply is awaited.
  EXPECT_EQ(CLNT_CALL(cl, 1, ks_xdrproc(xdr_wrapstring), &in, nullptr, nullptr, timeval{0, 0}), RPC_SUCCESS);
  // The next call goes only once the server has watched the connection for a while, however late it began.
  for (int i = 0; i < 1000 && !looked; i++) usleep(10000);
  ASSERT_TRUE(looked);
  EXPECT_EQ(CLNT_CALL(cl, 0, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, kTenSeconds), RPC_SUCCESS);
  uint32_t xid = 0;
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_XID, &xid));
  EXPECT_EQ(xid, 999u);  // connection clients count down
  CLNT_DESTROY(cl);
  EXPECT_FALSE(batched_arrived_alone);
  ASSERT_EQ(records.size(), 2u);
  wire::Reader first(records[0]);
  EXPECT_EQ(first.u32(), 1000u);
  // Skips the message type, RPC version, program and program version, which stand between the
  // transaction id and the procedure.
  for (int i = 0; i < 4; i++) first.u32();
  EXPECT_EQ(first.u32(), 1u);  // procedure
  // The credential and then the verifier follow, each a flavor word and an opaque body; the
  // argument string starts after them.
  first.u32();
  first.opaque();
  first.u32();
  first.opaque();
  EXPECT_EQ(first.string(), "queued");
  EXPECT_EQ(wire::Reader(records[1]).u32(), 999u);
}

TEST(ConnectionClient, AuthenticationErrorRefreshesTheCredentialTwice) {
  std::atomic<int> calls{0};
  ScriptedServer server([&](int fd) {
    Bytes rec;
    // Every call is refused, so only the client's own retry limit ends the exchange. The loop
    // stops when no further record can be read, as after the client is destroyed.
    while (wire::read_record(fd, &rec, 3000)) {
      calls++;
      wire::send_all(fd, wire::record(peers::auth_error_reply(wire::Reader(rec).u32())));
    }
  });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  peers::CountingAuth auth;
  cl->cl_auth = &auth.auth;
  EXPECT_EQ(CLNT_CALL(cl, 0, nullptr, nullptr, ks_xdrproc(xdr_void), nullptr, kTenSeconds), RPC_AUTHERROR);
  EXPECT_EQ(auth.refreshes, 2);
  EXPECT_STREQ(ks_clnt_sperror(cl, "c"), "c: RPC: Authentication error; why = Server ks_rejected credential");
  CLNT_DESTROY(cl);
  // One first attempt plus one more after each of the two refreshes makes three calls.
  EXPECT_EQ(calls, 3);
}

TEST(ConnectionClient, ControlRequests) {
  ScriptedServer server([](int fd) { wire::closed_by_peer(fd, 5000); });
  CLIENT *cl = client_to(server.port());
  ASSERT_NE(cl, nullptr);
  int fd = -1;
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_FD, &fd));
  EXPECT_GE(fd, 0);
  netbuf nb{};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SVC_ADDR, &nb));
  ASSERT_EQ(nb.len, sizeof(sockaddr_in));
  EXPECT_EQ(ntohs(static_cast<sockaddr_in *>(nb.buf)->sin_port), server.port());
  sockaddr_in raw{};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_SERVER_ADDR, &raw));
  EXPECT_EQ(ntohs(raw.sin_port), server.port());
  uint32_t v = 0;
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_PROG, &v));
  EXPECT_EQ(v, wire::kTestProgram);
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_VERS, &v));
  EXPECT_EQ(v, 1u);

  struct Row {
    timeval t;
    bool accepted;
  };
  // The first two rows are the lowest and highest accepted values; the others each step just
  // outside one limit. Microseconds of -1 are refused here because only datagram clients may use
  // them.
  const Row timeouts[] = {{{0, 0}, true},   {{100000000, 1000000}, true}, {{100000001, 0}, false},
                          {{-1, 0}, false}, {{5, 1000001}, false},        {{5, -1}, false}};
  for (const Row &r : timeouts) {
    timeval t = r.t;
    EXPECT_EQ(CLNT_CONTROL(cl, CLSET_TIMEOUT, &t) != 0, r.accepted) << r.t.tv_sec << " " << r.t.tv_usec;
  }
  timeval set = {7, 250}, got{};
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_TIMEOUT, &set));
  ASSERT_TRUE(CLNT_CONTROL(cl, CLGET_TIMEOUT, &got));
  EXPECT_EQ(got.tv_sec, 7);
  EXPECT_EQ(got.tv_usec, 250);
  // Requests of datagram clients only.
  for (unsigned request : {CLSET_RETRY_TIMEOUT, CLGET_RETRY_TIMEOUT, CLSET_SVC_ADDR, 17u})
    EXPECT_FALSE(CLNT_CONTROL(cl, request, &got)) << request;
  // The socket the client made is closed on destroy unless asked otherwise.
  ASSERT_TRUE(CLNT_CONTROL(cl, CLSET_FD_NCLOSE, nullptr));
  CLNT_DESTROY(cl);
  // fcntl returns -1 for a closed descriptor, so this shows both that the socket outlived the
  // client and that it is marked close-on-exec. The test now owns it and must close it.
  EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
  close(fd);
}

TEST(ConnectionClient, ThreadsSharingOneClientAllGetTheirReplies) {
  wire::Process server(wire::program_path("tavrpcsvc_test_server"), {"-threaded"});
  unsigned short port = server.handshake();
  ASSERT_NE(port, 0);
  CLIENT *cl = client_to(port);
  ASSERT_NE(cl, nullptr);
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run; the client and the counters are shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; i++) {
        // Each text is unique and its length grows with the call number, up to 24 * 50 = 1200
        // added characters, so a reply given to the wrong thread or cut short shows up as a
        // mismatch.
        std::string text =
            "thread " + std::to_string(t) + " call " + std::to_string(i) + std::string(i * 50, 'x');
        char *in = &text[0];
        // Starting from null makes the decoder allocate the string, which CLNT_FREERES releases on
        // every pass.
        char *out = nullptr;
        if (CLNT_CALL(cl, 1, ks_xdrproc(xdr_wrapstring), &in, ks_xdrproc(xdr_wrapstring), &out,
                      kTenSeconds) != RPC_SUCCESS)
          failed++;
        else if (text != out)
          wrong++;
        CLNT_FREERES(cl, ks_xdrproc(xdr_wrapstring), &out);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
  CLNT_DESTROY(cl);
  EXPECT_FALSE(server.sanitizer_report()) << server.stderr_text();
}

}  // namespace
