#include "lib/tavrpcsvc/svc/svc_vc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;
using wire::kTestProgram;

struct Server {
  wire::Process process;
  unsigned short port;
  explicit Server(std::vector<std::string> args = {})
      : process(wire::program_path("tavrpcsvc_test_server"), args), port(process.handshake()) {}
  ~Server() { EXPECT_FALSE(process.sanitizer_report()) << process.stderr_text(); }
};

TEST(ConnectionTransport, ReplyLargerThanTheSendSizeLeavesInFragments) {
  Server s;
  ASSERT_NE(s.port, 0);
  int fd = wire::connect_to("127.0.0.1", s.port);
  ASSERT_GE(fd, 0);
  Bytes arg;
  wire::put32(arg, 20000);
  ASSERT_TRUE(wire::send_all(fd, wire::record(wire::call_body(3, kTestProgram, 1, 6, arg))));
  Bytes rec;
  int fragments = 0;
  ASSERT_TRUE(wire::read_record(fd, &rec, 10000, &fragments));
  EXPECT_EQ(fragments, 3);  // 8188 + 8188 + the rest, only the last flagged
  wire::Reply r = wire::parse_reply(rec);
  wire::Reader rd(r.results);
  Bytes blob = rd.opaque();
  ASSERT_EQ(blob.size(), 20000u);
  for (size_t i = 0; i < blob.size(); i += 997) EXPECT_EQ(blob[i], i % 251);
  close(fd);
}

// A reply of several MiB to a client with a small receive window that waits a moment before it reads: on a
// non-blocking connection the server's sends of many fragments at once stop part way once its buffers are
// full, and each goes on where it stopped. The client gets every byte, in fragments of the send size.
TEST(ConnectionTransport, LongReplyReachesASlowReaderWholeInFragmentsOfTheSendSize) {
  Server s({"-maxrec", "100000"});
  ASSERT_NE(s.port, 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 8192;
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(s.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
  const uint32_t size = 8 * 1024 * 1024 + 5;
  Bytes arg;
  wire::put32(arg, size);
  ASSERT_TRUE(wire::send_all(fd, wire::record(wire::call_body(3, kTestProgram, 1, 6, arg))));
  // Well within the time a blocked send may wait for room.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Bytes rec;
  int fragments = 0;
  ASSERT_TRUE(wire::read_record(fd, &rec, 60000, &fragments));
  // The reply's head (24 bytes), the length, the bytes and their padding, 8188 bytes a fragment.
  EXPECT_EQ(rec.size(), 24u + 4u + size + 3u);
  EXPECT_EQ(static_cast<size_t>(fragments), (rec.size() + 8187) / 8188);
  wire::Reader rd(wire::parse_reply(rec).results);
  Bytes blob = rd.opaque();
  ASSERT_EQ(blob.size(), size);
  size_t wrong = 0;
  for (size_t i = 0; i < blob.size(); i++) wrong += blob[i] != i % 251;
  EXPECT_EQ(wrong, 0u);
  close(fd);
}

TEST(ConnectionTransport, CallInTinyFragmentsAndSlowPiecesIsServed) {
  Server s;
  ASSERT_NE(s.port, 0);
  int fd = wire::connect_to("::1", s.port);
  ASSERT_GE(fd, 0);
  Bytes arg;
  wire::put_string(arg, "slowly, in pieces");
  Bytes rec = wire::record(wire::call_body(4, kTestProgram, 1, 1, arg), 5);
  for (size_t at = 0; at < rec.size(); at += 9) {
    Bytes piece(rec.begin() + static_cast<long>(at),
                rec.begin() + static_cast<long>(std::min(at + 9, rec.size())));
    ASSERT_TRUE(wire::send_all(fd, piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Bytes reply;
  ASSERT_TRUE(wire::read_record(fd, &reply));
  wire::Reader rd(wire::parse_reply(reply).results);
  EXPECT_EQ(rd.string(), "slowly, in pieces");
  close(fd);
}

// A long call in 4-byte fragments keeps no other client waiting, in either mode: another client's call that
// comes while its bytes stream in is answered before the last of them is sent. The long call's sender keeps
// its socket full, so the loop gets back to the other client only by taking a bounded share of the stream
// at a time (and by assembling fast enough: growing the buffer at every fragment, it would read slower than
// the sender writes).
TEST(ConnectionTransport, ACallInTinyFragmentsKeepsNoOtherClientWaiting) {
  constexpr size_t kArguments = 32u << 20;  // 64 MiB on the wire
  constexpr size_t kHead = 8u << 20, kPiece = 64u << 10;
  const Bytes rec = wire::record(wire::call_body(1, kTestProgram, 1, 0, Bytes(kArguments, 5)), 4);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    Server s(threaded ? std::vector<std::string>{"-threaded", "-workers", "2"} : std::vector<std::string>{});
    ASSERT_NE(s.port, 0);
    int slow = wire::connect_to("127.0.0.1", s.port);
    int other = wire::connect_to("::1", s.port);
    ASSERT_GE(slow, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(wire::send_all(slow, Bytes(rec.begin(), rec.begin() + kHead)));
    std::atomic<bool> sent_all{false};
    std::thread rest([&] {
      for (size_t at = kHead; at < rec.size(); at += kPiece) {
        const size_t end = std::min(at + kPiece, rec.size());
        if (!wire::send_all(slow,
                            Bytes(rec.begin() + static_cast<long>(at), rec.begin() + static_cast<long>(end))))
          break;
      }
      sent_all = true;
    });
    bool answered = false;
    try {
      answered = wire::call(other, 2, kTestProgram, 1, 0, {}, 120000).xid == 2;
    } catch (const std::runtime_error &) {
    }
    const bool before_the_end = !sent_all;
    rest.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(before_the_end) << "the other call waited for the long one";
    Bytes reply;
    ASSERT_TRUE(wire::read_record(slow, &reply, 120000));
    EXPECT_EQ(wire::parse_reply(reply).xid, 1u);
    close(slow);
    close(other);
  }
}

// With a largest record size the connections are non-blocking and records are assembled before decoding.
TEST(ConnectionTransport, LargestRecordSizeBoundsNonBlockingConnections) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args = {"-maxrec", "1000"};
    if (threaded) args.push_back("-threaded");
    Server s(args);
    ASSERT_NE(s.port, 0);
    // A record that arrives a few bytes at a time is served once complete, while another connection
    // is served in between.
    int slow = wire::connect_to("127.0.0.1", s.port);
    int other = wire::connect_to("127.0.0.1", s.port);
    ASSERT_GE(slow, 0);
    ASSERT_GE(other, 0);
    Bytes arg;
    wire::put_string(arg, std::string(900, 'm'));
    Bytes rec = wire::record(wire::call_body(1, kTestProgram, 1, 1, arg), 300);
    ASSERT_TRUE(wire::send_all(slow, Bytes(rec.begin(), rec.begin() + 500)));
    EXPECT_EQ(wire::call(other, 2, kTestProgram, 1, 0).accept_stat, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(wire::send_all(slow, Bytes(rec.begin() + 500, rec.end())));
    Bytes reply;
    ASSERT_TRUE(wire::read_record(slow, &reply));
    EXPECT_EQ(wire::parse_reply(reply).xid, 1u);

    // 1000 bytes pass; 1001 bytes end the connection.
    Bytes exact = wire::call_body(5, kTestProgram, 1, 0);
    exact.resize(1000, 0);
    ASSERT_TRUE(wire::send_all(other, wire::record(exact)));
    ASSERT_TRUE(wire::read_record(other, &reply));
    EXPECT_EQ(wire::parse_reply(reply).xid, 5u);
    exact.push_back(0);
    ASSERT_TRUE(wire::send_all(other, wire::record(exact)));
    EXPECT_TRUE(wire::closed_by_peer(other));
    close(slow);
    close(other);
  }
}

// A record longer than the largest record size ends its connection as soon as its record marks say so,
// before its data arrives; the server goes on serving others.
TEST(ConnectionTransport, RecordMarksOverTheLargestSizeEndTheConnection) {
  struct Case {
    const char *name;
    std::vector<uint32_t> marks;  // each followed by its data, except the last
  };
  const Case cases[] = {
      {"one fragment claiming more", {0x80000000u | 1001u}},
      {"the longest a mark can claim", {0xffffffffu}},
      {"fragments adding up to more", {600u, 0x80000000u | 401u}},
  };
  for (bool threaded : {false, true}) {
    std::vector<std::string> args = {"-maxrec", "1000"};
    if (threaded) args.push_back("-threaded");
    Server s(args);
    ASSERT_NE(s.port, 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? " (worker pool)" : " (loop thread)"));
      int fd = wire::connect_to("127.0.0.1", s.port);
      ASSERT_GE(fd, 0);
      Bytes sent;
      for (size_t i = 0; i < c.marks.size(); i++) {
        wire::put32(sent, c.marks[i]);
        if (i + 1 < c.marks.size()) sent.resize(sent.size() + (c.marks[i] & 0x7fffffffu), 0);
      }
      ASSERT_TRUE(wire::send_all(fd, sent));
      EXPECT_TRUE(wire::closed_by_peer(fd, 2000));
      close(fd);
      int other = wire::connect_to("::1", s.port);
      ASSERT_GE(other, 0);
      EXPECT_EQ(wire::call(other, 9, kTestProgram, 1, 0).accept_stat, 0u);
      close(other);
    }
  }
}

// A listener made in this process: its accept operation makes connection transports that record the
// caller's address.
TEST(ConnectionTransport, AcceptedConnectionRecordsTheCallersAddress) {
  struct Case {
    int family;
    const char *host;
    int addrlen;
  };
  for (const Case &c : {Case{AF_INET, "127.0.0.1", 16}, Case{AF_INET6, "::1", 0}}) {
    SCOPED_TRACE(c.host);
    int lfd = socket(c.family, SOCK_STREAM, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (c.family == AF_INET) {
      auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
      sin->sin_family = AF_INET;
      sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *sin;
    } else {
      auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
      sin6->sin6_family = AF_INET6;
      sin6->sin6_addr = in6addr_loopback;
      len = sizeof *sin6;
    }
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&ss), len), 0);
    ASSERT_EQ(listen(lfd, 5), 0);
    SVCXPRT *listener = ks_svc_vc_create(lfd, 0, 0);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->xp_port, 0xffff);
    // Connections of this listener stay blocking whatever the process-wide setting is.
    int maxrec = 0;
    EXPECT_TRUE(listener->xp_ops2->xp_control(listener, SVCSET_CONNMAXREC, &maxrec));
    maxrec = -1;
    EXPECT_TRUE(listener->xp_ops2->xp_control(listener, SVCGET_CONNMAXREC, &maxrec));
    EXPECT_EQ(maxrec, 0);
    len = sizeof ss;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&ss), &len);
    unsigned short port = ntohs(c.family == AF_INET ? reinterpret_cast<sockaddr_in *>(&ss)->sin_port
                                                    : reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
    int client = wire::connect_to(c.host, port);
    ASSERT_GE(client, 0);
    unsigned before = ks_xprt_count();
    ASSERT_TRUE(wire::wait_readable(lfd, 5000));
    rpc_msg msg{};
    EXPECT_FALSE(listener->xp_ops->xp_recv(listener, &msg));  // accepting is not a call
    ASSERT_EQ(ks_xprt_count(), before + 1);
    SVCXPRT *conn = ks_xprt_at(before);
    EXPECT_EQ(conn->xp_addrlen, c.addrlen);
    EXPECT_EQ(static_cast<sockaddr *>(conn->xp_rtaddr.buf)->sa_family, c.family);
    EXPECT_EQ(conn->xp_port, 0);
    EXPECT_STREQ(conn->xp_netid, c.family == AF_INET ? "tcp" : "tcp6");
    if (c.family == AF_INET) {
      EXPECT_EQ(conn->xp_raddr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }

    // Served in this thread: a null call, then the client's close destroys the transport.
    ASSERT_TRUE(wire::send_all(client, wire::record(wire::call_body(77, 0x40000077, 1, 0))));
    ks_svc_getreq_xprt(conn);  // no program 0x40000077: PROG_UNAVAIL
    Bytes reply;
    ASSERT_TRUE(wire::read_record(client, &reply));
    EXPECT_EQ(wire::parse_reply(reply).accept_stat, 1u);
    close(client);
    ks_svc_getreq_xprt(conn);
    EXPECT_EQ(ks_xprt_count(), before);
    SVC_DESTROY(listener);
  }
}

TEST(ConnectionTransport, SocketWithoutAPeerMakesNoTransportAndStaysOpen) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  unsigned before = ks_xprt_count();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ks_svcfd_create(fd, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ks_svc_fd_create: could not retrieve remote addr\n");
  EXPECT_EQ(ks_xprt_count(), before);
  EXPECT_EQ(fcntl(fd, F_GETFD) >= 0, true);
  close(fd);
}

// With the transport table full an accepted connection is closed at once, and the listener goes on.
TEST(ConnectionTransport, ConnectionThatCannotBeWatchedIsRefused) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
  ASSERT_EQ(listen(lfd, 5), 0);
  socklen_t len = sizeof sin;
  getsockname(lfd, reinterpret_cast<sockaddr *>(&sin), &len);
  SVCXPRT *listener = ks_svc_vc_create(lfd, 0, 0);
  ASSERT_NE(listener, nullptr);
  std::vector<SVCXPRT> fillers(KS_MAX_XPRTS);
  std::vector<SVCXPRT *> registered;
  for (SVCXPRT &f : fillers) {
    f.xp_fd = 200000 + static_cast<int>(registered.size());
    if (!ks_xprt_register(&f)) break;
    registered.push_back(&f);
  }
  int client = wire::connect_to("127.0.0.1", ntohs(sin.sin_port));
  ASSERT_TRUE(wire::wait_readable(lfd, 5000));
  rpc_msg msg{};
  testing::internal::CaptureStderr();
  listener->xp_ops->xp_recv(listener, &msg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "new accepted socket out of fd_set range\n");
  EXPECT_TRUE(wire::closed_by_peer(client, 2000));
  for (SVCXPRT *f : registered) ks_xprt_unregister(f);
  close(client);
  SVC_DESTROY(listener);
}

// A wait on a client's behalf asks whether the client has gone, without reading: not while its connection
// is open, also with a call of it unread; yes once it has closed the connection or shut its sending side.
// Nor for what is not a connection.
TEST(ConnectionTransport, PeerGoneTellsTheClientsCloseWithoutReading) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
  ASSERT_EQ(listen(lfd, 5), 0);
  socklen_t len = sizeof sin;
  getsockname(lfd, reinterpret_cast<sockaddr *>(&sin), &len);
  struct Case {
    const char *what;
    int end;  // -1: none
    bool gone;
  };
  for (const Case &c :
       {Case{"open", -1, false}, Case{"sending side shut", SHUT_WR, true}, Case{"closed", SHUT_RDWR, true}}) {
    SCOPED_TRACE(c.what);
    int client = wire::connect_to("127.0.0.1", ntohs(sin.sin_port));
    ASSERT_GE(client, 0);
    SVCXPRT *conn = ks_svc_fd_create(accept(lfd, nullptr, nullptr), 0, 0);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(wire::send_all(client, wire::record(wire::call_body(77, 0x40000077, 1, 0))));
    EXPECT_FALSE(ks_svc_vc_peer_gone(conn));
    if (c.end == SHUT_WR) shutdown(client, SHUT_WR);
    if (c.end == SHUT_RDWR) {
      close(client);
      client = -1;
    }
    // The end crosses the loopback at once; the bound only keeps a fault from hanging the test.
    for (int i = 0; c.gone && i < 500 && !ks_svc_vc_peer_gone(conn); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ks_svc_vc_peer_gone(conn), c.gone);
    SVC_DESTROY(conn);
    if (client >= 0) close(client);
  }
  SVCXPRT *listener = ks_svc_vc_create(lfd, 0, 0);
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(ks_svc_vc_peer_gone(listener));
  EXPECT_FALSE(ks_svc_vc_peer_gone(nullptr));
  SVC_DESTROY(listener);
}

}  // namespace
