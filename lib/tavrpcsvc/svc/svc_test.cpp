/*
 * Tests the RPC server from outside and its registration tables from within. The ServerTransport
 * tests start the test server as a process of its own, learn its port from the handshake, and
 * compare what comes back over a socket, or what a separate client program prints, with the
 * expected replies. They often end with a call on a fresh connection, which shows that the server
 * outlived the failure just provoked. The ServerRegistration tests call the program and transport
 * tables directly in the test process, so they must take out what they put in, or later tests
 * would find it there.
 */
#include "lib/tavrpcsvc/svc/svc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;
using wire::kTestProgram;

// Members are initialized in the order declared, so `server` must stay before `port`, whose value
// comes from the server's handshake. The destructor's body runs before the members are destroyed,
// while the process object can still be asked for its standard error.
struct ServerFixture {
  wire::Process server{wire::program_path("tavrpcsvc_test_server")};
  unsigned short port = server.handshake();
  ~ServerFixture() { EXPECT_FALSE(server.sanitizer_report()) << server.stderr_text(); }
};

// Returns what the command wrote to standard output, or an empty string when it cannot be started.
// The exit status is dropped, so a caller learns of a failure only through the text it compares.
std::string run_and_capture(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// An ONC RPC client that is not ours (libtirpc, in a process of its own) calls the test program over
// IPv4 and IPv6: null, echoes of strings and arrays, and every standard error reply.
TEST(ServerTransport, OutsideClientGetsEveryReplyOverBothFamilies) {
  ServerFixture f;
  ASSERT_NE(f.port, 0) << f.server.handshake_line();
  std::string peer = wire::program_path("tavrpcsvc_tirpc_peer");
  if (access(peer.c_str(), X_OK) != 0) GTEST_SKIP() << "libtirpc client not built";
  const std::vector<std::string> expected = {"null ok",
                                             "echo_string ok",
                                             "echo_empty_string ok",
                                             "echo_long_string ok",
                                             "echo_array ok",
                                             "echo_empty_array ok",
                                             "proc_unavail ok",
                                             "garbage_args ok",
                                             "null_after_errors ok",
                                             "null_unix_credential ok",
                                             "prog_mismatch ok",
                                             "prog_unavail ok"};
  // The trailing space in each host separates it from the port appended below, and a colon in the
  // host selects family 6, giving for example "::1 40001 6".
  for (const char *host : {"127.0.0.1 ", "::1 "}) {
    SCOPED_TRACE(host);
    std::string family = std::string(host).find(':') != std::string::npos ? " 6" : " 4";
    std::string out = run_and_capture("timeout 60 " + peer + " " + host + std::to_string(f.port) + family);
    std::string want;
    for (const std::string &line : expected) want += line + "\n";
    // The whole output is compared, so a missing, additional or reordered line fails, as does
    // output cut short by the time limit.
    EXPECT_EQ(out, want);
  }
}

TEST(ServerTransport, RpcinfoPingsTheProgramWithoutAPortMapper) {
  if (access("/usr/sbin/rpcinfo", X_OK) != 0) GTEST_SKIP() << "rpcinfo not installed";
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  // rpcinfo takes a universal address, in which the port follows the host as two decimal bytes,
  // the high one first: port 40001 becomes 156.65, since 156 * 256 + 65 = 40001.
  std::string port = std::to_string(f.port / 256) + "." + std::to_string(f.port % 256);
  // Standard error is merged into the output, so an rpcinfo complaint shows up in the failed
  // comparison.
  std::string out =
      run_and_capture("timeout 30 /usr/sbin/rpcinfo -a 127.0.0.1." + port + " -T tcp 537073749 1 2>&1");
  EXPECT_EQ(out, "program 537073749 version 1 ready and waiting\n");
  out = run_and_capture("timeout 30 /usr/sbin/rpcinfo -a ::1." + port + " -T tcp6 537073749 2 2>&1");
  EXPECT_EQ(out, "program 537073749 version 2 ready and waiting\n");
}

// Builds the body of a unix credential: stamp, machine name, uid 100, gid 200, then the group
// count and the groups. With `truncate` the last two words go but the count stays: for four groups
// it still says 4 while only groups 0 and 1 follow.
Bytes unix_credential(const std::string &machine, unsigned ngids, bool truncate = false) {
  Bytes b;
  wire::put32(b, 1234);
  wire::put_string(b, machine);
  wire::put32(b, 100);
  wire::put32(b, 200);
  wire::put32(b, ngids);
  for (unsigned i = 0; i < ngids; i++) wire::put32(b, i);
  if (truncate) b.resize(b.size() - 8);
  return b;
}

// A call and the reply it must get, on one connection; each row's next call on the same connection
// must still be served.
struct ReplyCase {
  const char *name;
  uint32_t prog, vers, proc;
  Bytes args;
  uint32_t cred_flavor;
  Bytes cred;
  // For an accepted call (`reply_stat` 0) the second value is the accept status and `detail` is
  // not checked. For a denied one they are the reject status and the authentication error.
  uint32_t reply_stat, accept_or_reject, detail;
};

TEST(ServerTransport, StandardReplies) {
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  Bytes hello;
  wire::put_string(hello, "hello");
  Bytes too_many;
  // A lone count with no elements behind it; its row expects accept status 4, garbage arguments.
  wire::put32(too_many, 5000);
  Bytes nt;
  // NT credential: time, machine, group index 1, one domain S-1-5-21-1-2-3, pairs (0, 500) and (0, 513).
  wire::put32(nt, 1);
  wire::put_string(nt, "pc");
  wire::put32(nt, 1);
  wire::put32(nt, 1);
  // Four sub-authorities, matching the words 21, 1, 2 and 3 below. The authority itself is six
  // bytes, and the two zeros after it pad it to the four-byte boundary XDR requires.
  wire::put32(nt, 4);
  Bytes authority = {0, 0, 0, 0, 0, 5, 0, 0};
  nt.insert(nt.end(), authority.begin(), authority.end());
  for (uint32_t s : {21u, 1u, 2u, 3u}) wire::put32(nt, s);
  // Two pairs follow. The row that cuts the last eight bytes loses (0, 513) while this count still
  // says 2.
  wire::put32(nt, 2);
  for (uint32_t s : {0u, 500u, 0u, 513u}) wire::put32(nt, s);
  // The unix rows sit on both sides of the standard's limit of 16 groups: 16 are accepted, 17 are
  // denied as a bad credential (1, 1, 1). Flavours the server does not take are denied as rejected
  // credentials (1, 1, 2).
  const ReplyCase cases[] = {
      {"null", kTestProgram, 1, 0, {}, 0, {}, 0, 0, 0},
      {"echo", kTestProgram, 2, 1, hello, 0, {}, 0, 0, 0},
      {"unknown program", kTestProgram + 1, 1, 0, {}, 0, {}, 0, 1, 0},
      {"unknown version", kTestProgram, 9, 0, {}, 0, {}, 0, 2, 0},
      {"unknown procedure", kTestProgram, 1, 77, {}, 0, {}, 0, 3, 0},
      {"undecodable arguments", kTestProgram, 1, 2, too_many, 0, {}, 0, 4, 0},
      {"missing arguments", kTestProgram, 1, 1, {}, 0, {}, 0, 4, 0},
      {"unix credential", kTestProgram, 1, 0, {}, 1, unix_credential("host", 16), 0, 0, 0},
      {"unix credential with 17 groups", kTestProgram, 1, 0, {}, 1, unix_credential("host", 17), 1, 1, 1},
      {"unix credential cut short", kTestProgram, 1, 0, {}, 1, unix_credential("host", 4, true), 1, 1, 1},
      {"short credential", kTestProgram, 1, 0, {}, 2, Bytes(8, 0), 1, 1, 2},
      {"unknown flavour", kTestProgram, 1, 0, {}, 6, {}, 1, 1, 2},
      {"NT credential", kTestProgram, 1, 0, {}, 127, nt, 0, 0, 0},
      {"NT credential without a primary group",
       kTestProgram,
       1,
       0,
       {},
       127,
       Bytes(nt.begin(), nt.end() - 8),
       1,
       1,
       1},
  };
  int fd = wire::connect_to("127.0.0.1", f.port);
  ASSERT_GE(fd, 0);
  uint32_t xid = 100;
  for (const ReplyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own transaction id, starting at 101, so a late or second reply to the row
    // before would be noticed as a wrong id.
    ASSERT_TRUE(wire::send_all(
        fd, wire::record(wire::call_body(++xid, c.prog, c.vers, c.proc, c.args, c.cred_flavor, c.cred))));
    Bytes rec;
    ASSERT_TRUE(wire::read_record(fd, &rec));
    wire::Reply r = wire::parse_reply(rec);
    EXPECT_EQ(r.xid, xid);
    EXPECT_EQ(r.reply_stat, c.reply_stat);
    if (c.reply_stat == 0) {
      EXPECT_EQ(r.accept_stat, c.accept_or_reject);
      // Only a version mismatch carries a version range: asked for version 9, the server names 1
      // to 2 as what it has.
      if (r.accept_stat == 2) {
        EXPECT_EQ(r.low, 1u);
        EXPECT_EQ(r.high, 2u);
      }
    } else {
      EXPECT_EQ(r.reject_stat, c.accept_or_reject);
      EXPECT_EQ(r.auth_why, c.detail);
    }
    if (std::string(c.name) == "echo") {
      EXPECT_EQ(r.results, hello);
    }
  }
  close(fd);
  // The length complaint about the cut-short unix credential went to standard error only.
  EXPECT_NE(f.server.stderr_text().find("bad auth_len gid"), std::string::npos);
  // The server is ended before its output is read, so that the text compared is what it wrote
  // after the handshake line, up to its exit.
  kill(f.server.pid(), SIGTERM);
  f.server.wait_exit(10000);
  EXPECT_EQ(f.server.rest_of_stdout(), "");
}

TEST(ServerTransport, CallThatIsNoCallEndsTheConnection) {
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  struct Case {
    const char *name;
    Bytes body;
  };
  Bytes as_reply = wire::call_body(1, kTestProgram, 1, 0);
  // The message type is the second big-endian word, bytes 4 to 7, so setting byte 7 gives it the
  // value 1.
  as_reply[7] = 1;  // message type REPLY
  // A credential may have at most 400 bytes; 404 is the next multiple of four, so no padding blurs
  // the case.
  Bytes big_cred = wire::call_body(1, kTestProgram, 1, 0, {}, 1, Bytes(404, 0));
  const Case cases[] = {
      {"RPC version 3", wire::call_body(1, kTestProgram, 1, 0, {}, 0, {}, 3)},
      {"reply instead of call", as_reply},
      {"credential of 404 bytes", big_cred},
      {"header cut short", Bytes(as_reply.begin(), as_reply.begin() + 10)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a connection of its own, since the expected outcome is that the server
    // closes it.
    int fd = wire::connect_to("127.0.0.1", f.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(wire::send_all(fd, wire::record(c.body)));
    EXPECT_TRUE(wire::closed_by_peer(fd));
    close(fd);
  }
  int fd = wire::connect_to("127.0.0.1", f.port);
  EXPECT_EQ(wire::call(fd, 5, kTestProgram, 1, 0).accept_stat, 0u);
  close(fd);
}

TEST(ServerTransport, CallsArrivingTogetherAreAllAnsweredInOrder) {
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  int fd = wire::connect_to("::1", f.port);
  ASSERT_GE(fd, 0);
  Bytes all;
  for (uint32_t xid = 1; xid <= 5; xid++) {
    Bytes arg;
    wire::put_string(arg, "call " + std::to_string(xid));
    Bytes rec = wire::record(wire::call_body(xid, kTestProgram, 1, 1, arg), 7);
    all.insert(all.end(), rec.begin(), rec.end());
  }
  // All five records go out in one send, so the server may read several at once. It must serve
  // those already in its buffer without waiting for the socket to become readable again, or the
  // later replies would never come.
  ASSERT_TRUE(wire::send_all(fd, all));
  for (uint32_t xid = 1; xid <= 5; xid++) {
    Bytes rec;
    ASSERT_TRUE(wire::read_record(fd, &rec));
    wire::Reply r = wire::parse_reply(rec);
    EXPECT_EQ(r.xid, xid);
    wire::Reader rd(r.results);
    EXPECT_EQ(rd.string(), "call " + std::to_string(xid));
  }
  close(fd);
}

// A result that fails half-way through its encoding: the client gets neither the cut-off record nor a
// second reply with the same transaction id, and the connection is closed; the server goes on.
TEST(ServerTransport, ReplyThatCannotBeEncodedIsNotSentAndTheConnectionCloses) {
  ServerFixture f;
  ASSERT_NE(f.port, 0);
  int fd = wire::connect_to("127.0.0.1", f.port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(wire::send_all(fd, wire::record(wire::call_body(9, kTestProgram, 1, 5))));
  // A failed encoding makes `vc_reply` drop the buffered record and mark the connection dead, so
  // the close is the only answer the client sees.
  EXPECT_TRUE(wire::closed_by_peer(fd));
  close(fd);
  fd = wire::connect_to("127.0.0.1", f.port);
  EXPECT_EQ(wire::call(fd, 10, kTestProgram, 1, 0).accept_stat, 0u);
  close(fd);
}

// Reads until the peer closes the connection or `timeout_ms` passes without a byte; true when it closed.
bool read_until_closed(int fd, Bytes *got, int timeout_ms) {
  for (;;) {
    // The time-out starts afresh after each chunk, so it bounds the silence and not the whole
    // read.
    if (!wire::wait_readable(fd, timeout_ms)) return false;
    uint8_t buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A receive error counts as a close too: a server that closes with the second call still
    // unread can cause a reset instead of an orderly end.
    if (n <= 0) return true;
    got->insert(got->end(), buf, buf + n);
  }
}

// Whether the bytes hold a whole record: a fragment with the last-fragment bit, complete.
bool holds_whole_record(const Bytes &b) {
  // Walks the fragments by their four-byte headers: the low 31 bits are the length, the top bit
  // marks the last fragment. With header 80 00 00 18 the length is 24 and `at` moves from 0 to 28,
  // so 28 bytes hold a whole record and 27 do not.
  for (size_t at = 0; at + 4 <= b.size();) {
    uint32_t header =
        (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
    at += 4 + (header & 0x7fffffffu);
    if (at > b.size()) return false;
    if (header & 0x80000000u) return true;
  }
  return false;
}

// A reply whose encoding fails part-way, by a failure or an exception the dispatcher catches, is never sent
// glued to the next call's reply: with the next call already waiting on the same connection, no whole record
// reaches the client (only fragments that had left before the failure), the connection ends, and the server
// serves a new one. The buffered record would otherwise be ended by the next reply, whose bytes the client
// would read as the failed call's results.
TEST(ServerTransport, ReplyThatFailsToEncodeIsNeverGluedToTheNextOne) {
  struct Case {
    const char *name;
    uint32_t proc;
    // -1 means that the procedure is sent no argument at all, which differs from a count of 0.
    int ints;  // for streamed replies: the ints encoded before the exception
  };
  const Case cases[] = {
      {"encoder fails", 5, -1},
      {"encoder throws", 16, -1},
      {"streamed reply throws inside its first fragment", 17, 10},
      {"streamed reply throws after fragments have left", 17, 10000},
  };
  // Both modes are run because `vc_stat` goes on to the next record differently in each: the loop
  // thread reads the socket again at once, a worker first uses what has arrived.
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args;
    if (threaded) args = {"-threaded", "-workers", "2"};
    wire::Process server(wire::program_path("tavrpcsvc_test_server"), args);
    unsigned short port = server.handshake();
    ASSERT_NE(port, 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      int fd = wire::connect_to("127.0.0.1", port);
      ASSERT_GE(fd, 0);
      Bytes arg;
      if (c.ints >= 0) wire::put32(arg, static_cast<uint32_t>(c.ints));
      Bytes both = wire::record(wire::call_body(1, kTestProgram, 1, c.proc, arg));
      Bytes null_call = wire::record(wire::call_body(2, kTestProgram, 1, 0));
      both.insert(both.end(), null_call.begin(), null_call.end());
      ASSERT_TRUE(wire::send_all(fd, both));
      Bytes got;
      EXPECT_TRUE(read_until_closed(fd, &got, 5000)) << "the connection stayed open";
      // A reply to the null call would also be a whole record, so this shows as well that the
      // second call was not answered on the failed connection.
      EXPECT_FALSE(holds_whole_record(got)) << got.size() << " bytes came back";
      close(fd);
      fd = wire::connect_to("::1", port);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(wire::call(fd, 3, kTestProgram, 1, 0).xid, 3u);
      close(fd);
    }
    // The server is started here with arguments of its own and not through `ServerFixture`, so the
    // sanitizer check must be made by hand.
    EXPECT_FALSE(server.sanitizer_report()) << server.stderr_text();
  }
}

// Never called in these tests; the two routines exist only to have different addresses for the
// table to compare.
void dispatch_a(svc_req *, SVCXPRT *) {}
void dispatch_b(svc_req *, SVCXPRT *) {}

TEST(ServerRegistration, OneRoutinePerProgramAndVersion) {
  SVCXPRT x{};
  x.xp_fd = -1;
  x.xp_netid = strdup("tcp");
  // Registering the same routine again succeeds, while a different routine for a program and
  // version already taken is refused and leaves the first in place.
  EXPECT_EQ(ks_svc_reg(&x, 0x40000001, 1, dispatch_a, nullptr), 1);
  EXPECT_EQ(ks_svc_reg(&x, 0x40000001, 1, dispatch_a, nullptr), 1);
  EXPECT_EQ(ks_svc_reg(&x, 0x40000001, 1, dispatch_b, nullptr), 0);
  EXPECT_EQ(ks_svc_register(&x, 0x40000001, 3, dispatch_b, 0), 1);
  EXPECT_EQ(ks_svc_register(&x, 0x40000001, 3, dispatch_a, 0), 0);
  uint32_t low, high;
  EXPECT_EQ(ks_svc_lookup(0x40000001, 1, &low, &high), dispatch_a);
  // For a missing version the lookup reports the lowest and highest registered ones, here 1 and 3,
  // although 2 lies between them. A program with no versions at all is told by a range with high
  // below low.
  EXPECT_EQ(ks_svc_lookup(0x40000001, 2, &low, &high), nullptr);
  EXPECT_EQ(low, 1u);
  EXPECT_EQ(high, 3u);
  EXPECT_EQ(ks_svc_lookup(0x40000002, 1, &low, &high), nullptr);
  EXPECT_LT(high, low);
  ks_svc_unreg(0x40000001, 1);
  ks_svc_unregister(0x40000001, 3);
  EXPECT_EQ(ks_svc_lookup(0x40000001, 1, &low, &high), nullptr);
  EXPECT_LT(high, low);
  std::free(x.xp_netid);
}

TEST(ServerRegistration, TransportTableHoldsAtMost1023) {
  unsigned before = ks_xprt_count();
  // One more than the table holds, so at least one is refused even if it was empty before. The
  // vector gets its full size at once because the table keeps pointers to its elements, which
  // growth would move.
  std::vector<SVCXPRT> xprts(KS_MAX_XPRTS + 1);
  unsigned registered = 0;
  for (unsigned i = 0; i < xprts.size(); i++) {
    // Made-up descriptor numbers, far above those a process normally has open; no socket stands
    // behind them.
    xprts[i].xp_fd = 100000 + static_cast<int>(i);
    if (ks_xprt_register(&xprts[i])) registered++;
  }
  EXPECT_EQ(registered, KS_MAX_XPRTS - before);
  EXPECT_EQ(ks_xprt_count(), KS_MAX_XPRTS);
  // Also passes the transports that were refused; the count returning to `before` shows that
  // unregistering those changes nothing.
  for (SVCXPRT &x : xprts) ks_xprt_unregister(&x);
  EXPECT_EQ(ks_xprt_count(), before);
  EXPECT_FALSE(ks_fd_isset(100000, &ks_svc_fdset));
}

}  // namespace
