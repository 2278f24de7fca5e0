#include "lib/tavrpcsvc/svc/svc_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/testprogs/loopback_socket.h"
#include "lib/tavrpcsvc/testprogs/process_resources.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;
using wire::kTestProgram;
using Clock = std::chrono::steady_clock;

struct Server {
  wire::Process process;
  unsigned short port;
  explicit Server(std::vector<std::string> args = {})
      : process(wire::program_path("tavrpcsvc_test_server"), args), port(process.handshake()) {}
  ~Server() { EXPECT_FALSE(process.sanitizer_report()) << process.stderr_text(); }
};

Bytes int_arg(uint32_t v) {
  Bytes b;
  wire::put32(b, v);
  return b;
}

uint32_t int_result(const wire::Reply &r) {
  wire::Reader rd(r.results);
  return rd.u32();
}

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Settings are read and changed only as the table of requests allows; this process never starts the loop.
TEST(ServiceLoop, ControlRequests) {
  struct Case {
    const char *name;
    int request;
    int value;
    int result;
    int read_request;
    int read_back;
  };
  const Case cases[] = {
      {"threaded on answers 0 but switches", KS_RPC_SET_THREADED, 1, 0, KS_RPC_GET_THREADED, 1},
      {"threaded off", KS_RPC_SET_THREADED, 0, 0, KS_RPC_GET_THREADED, 0},
      {"threaded 5 is refused", KS_RPC_SET_THREADED, 5, 0, KS_RPC_GET_THREADED, 0},
      {"worker count 0 is refused", KS_RPC_SET_WORKERS, 0, 0, KS_RPC_GET_WORKERS, 16},
      {"worker count 4", KS_RPC_SET_WORKERS, 4, 1, KS_RPC_GET_WORKERS, 4},
      {"negative record size is refused", KS_RPC_SET_MAX_RECORD, -5, 0, KS_RPC_GET_MAX_RECORD, 0},
      {"record size 2000", KS_RPC_SET_MAX_RECORD, 2000, 1, KS_RPC_GET_MAX_RECORD, 2000},
      {"unknown request", 9, 1, 0, KS_RPC_GET_MAX_RECORD, 2000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int v = c.value;
    EXPECT_EQ(ks_rpc_control(c.request, &v), c.result);
    int back = -1;
    EXPECT_EQ(ks_rpc_control(c.read_request, &back), 1);
    EXPECT_EQ(back, c.read_back);
  }
  int restore = 16;
  ks_rpc_control(KS_RPC_SET_WORKERS, &restore);
}

// With N workers, N slow calls on N connections run at once and one more waits for a free worker.
TEST(ServiceLoop, WorkersServeSlowConnectionsInParallelAndOneMoreWaits) {
  constexpr int kWorkers = 3;
  constexpr int kSleepMs = 700;
  Server s({"-threaded", "-workers", std::to_string(kWorkers)});
  ASSERT_NE(s.port, 0);
  std::vector<int> fds;
  for (int i = 0; i <= kWorkers; i++) {
    fds.push_back(wire::connect_to(i % 2 ? "::1" : "127.0.0.1", s.port));
    ASSERT_GE(fds.back(), 0);
  }
  // Each connection's first call is served once, so the connections are in the loop's hands.
  for (int fd : fds) EXPECT_EQ(wire::call(fd, 1, kTestProgram, 1, 0).accept_stat, 0u);

  Clock::time_point start = Clock::now();
  for (int i = 0; i < kWorkers; i++)
    ASSERT_TRUE(
        wire::send_all(fds[i], wire::record(wire::call_body(10 + i, kTestProgram, 1, 3, int_arg(kSleepMs)))));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(wire::send_all(fds[kWorkers],
                             wire::record(wire::call_body(99, kTestProgram, 1, 3, int_arg(kSleepMs)))));

  uint32_t most_seen = 0;
  for (int i = 0; i < kWorkers; i++) {
    Bytes rec;
    ASSERT_TRUE(wire::read_record(fds[i], &rec));
    most_seen = std::max(most_seen, int_result(wire::parse_reply(rec)));
  }
  EXPECT_EQ(most_seen, static_cast<uint32_t>(kWorkers));
  long parallel_done = ms_since(start);
  EXPECT_LT(parallel_done, 2 * kSleepMs) << "the slow calls did not run at once";
  Bytes rec;
  ASSERT_TRUE(wire::read_record(fds[kWorkers], &rec));
  long last_done = ms_since(start);
  EXPECT_GE(last_done, 2 * kSleepMs - 50) << "the extra connection did not wait for a worker";
  wire::Reply stats = wire::call(fds[0], 50, kTestProgram, 1, 7);
  EXPECT_EQ(int_result(stats), static_cast<uint32_t>(kWorkers))
      << "more calls ran at once than there are workers";
  for (int fd : fds) close(fd);
}

// Calls pipelined on one connection are served one after the other by one worker at a time, while other
// connections run in parallel.
TEST(ServiceLoop, ConnectionIsNeverServedByTwoWorkersAtOnce) {
  constexpr int kCallsPerConnection = 4;
  constexpr int kSleepMs = 100;
  Server s({"-threaded", "-workers", "8"});
  ASSERT_NE(s.port, 0);
  auto client = [&](int n) {
    int fd = wire::connect_to(n % 2 ? "::1" : "127.0.0.1", s.port);
    if (fd < 0) return -1L;
    Bytes all;
    for (int i = 0; i < kCallsPerConnection; i++) {
      Bytes rec =
          wire::record(wire::call_body(static_cast<uint32_t>(i + 1), kTestProgram, 1, 3, int_arg(kSleepMs)));
      all.insert(all.end(), rec.begin(), rec.end());
    }
    Clock::time_point start = Clock::now();
    if (!wire::send_all(fd, all)) return -1L;
    for (int i = 0; i < kCallsPerConnection; i++) {
      Bytes rec;
      if (!wire::read_record(fd, &rec) || wire::parse_reply(rec).xid != static_cast<uint32_t>(i + 1))
        return -1L;
    }
    long took = ms_since(start);
    close(fd);
    return took;
  };
  std::vector<std::future<long>> runs;
  for (int n = 0; n < 4; n++) runs.push_back(std::async(std::launch::async, client, n));
  for (auto &r : runs) {
    long took = r.get();
    ASSERT_GE(took, 0);
    EXPECT_GE(took, kCallsPerConnection * kSleepMs - 20);
  }
  int fd = wire::connect_to("127.0.0.1", s.port);
  wire::Reply stats = wire::call(fd, 50, kTestProgram, 1, 7);
  wire::Reader rd(stats.results);
  uint32_t max_active = rd.u32();
  uint32_t overlaps = rd.u32();
  EXPECT_EQ(overlaps, 0u);
  EXPECT_GE(max_active, 2u);  // different connections did run in parallel
  close(fd);
}

// Many clients connecting at once: each accepted connection is complete before the loop can hand it to
// a worker, while the worker that accepted it may still be busy with it.
TEST(ServiceLoop, ManyClientsConnectingAtOnceAreAllServed) {
  constexpr int kClients = 32;
  constexpr int kCalls = 5;
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    Server s({"-threaded"});
    ASSERT_NE(s.port, 0);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; c++) {
      clients.emplace_back([&, c] {
        int fd = wire::connect_to(c % 2 ? "::1" : "127.0.0.1", s.port);
        if (fd < 0) return;
        for (int i = 0; i < kCalls; i++) {
          try {
            if (wire::call(fd, static_cast<uint32_t>(c * 100 + i), kTestProgram, 1, 0).accept_stat == 0)
              answered++;
          } catch (const std::exception &) {
          }
        }
        close(fd);
      });
    }
    for (std::thread &t : clients) t.join();
    EXPECT_EQ(answered.load(), kClients * kCalls);
  }
}

// Clients that connect, make one call and hang up, many at a time and over and over: while a worker
// destroys a connection whose client has gone, the loop goes on looking at the table and never touches the
// freed transport (the sanitizers would report it as the server ends).
TEST(ServiceLoop, ConnectionsThatComeAndGoAtOnceAreAllServed) {
  constexpr int kClients = 16;
  constexpr int kConnections = 40;
  Server s({"-threaded", "-workers", "4"});
  ASSERT_NE(s.port, 0);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; c++) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kConnections; i++) {
        int fd = wire::connect_to((c + i) % 2 ? "::1" : "127.0.0.1", s.port);
        if (fd < 0) continue;
        try {
          if (wire::call(fd, static_cast<uint32_t>(c * 1000 + i), kTestProgram, 1, 0).accept_stat == 0)
            answered++;
        } catch (const std::exception &) {
        }
        close(fd);
      }
    });
  }
  for (std::thread &t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kConnections);
}

// Clients that send call after call, each as soon as the last is answered or many at once, cannot keep the
// workers to themselves: while other connections wait for a worker, a worker gives its connection back after
// each call. A newcomer's call is answered behind them, and every busy client is served. Each busy call takes
// a few milliseconds, as a password check does.
TEST(ServiceLoop, BusyClientsCannotKeepTheWorkersFromOthers) {
  constexpr int kWorkers = 2;
  constexpr int kInTurn = 8;     // a call, its reply, the next call
  constexpr int kPipelined = 2;  // batches of calls sent at once
  constexpr int kBatch = 16;
  constexpr uint32_t kCallMs = 5;
  Server s({"-threaded", "-workers", std::to_string(kWorkers)});
  ASSERT_NE(s.port, 0);
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> answered(kInTurn + kPipelined);
  std::vector<std::thread> busy;
  for (int c = 0; c < kInTurn + kPipelined; c++) {
    busy.emplace_back([&, c] {
      int fd = wire::connect_to(c % 2 ? "::1" : "127.0.0.1", s.port);
      if (fd < 0) return;
      const int batch = c < kInTurn ? 1 : kBatch;
      for (uint32_t xid = 1; !stop;) {
        Bytes calls;
        for (int i = 0; i < batch; i++) {
          Bytes rec = wire::record(wire::call_body(xid + i, kTestProgram, 1, 3, int_arg(kCallMs)));
          calls.insert(calls.end(), rec.begin(), rec.end());
        }
        if (!wire::send_all(fd, calls)) break;
        Bytes rec;
        bool all = true;
        for (int i = 0; i < batch && all; i++) all = wire::read_record(fd, &rec, 30000);
        if (!all) break;
        answered[c] += batch;
        xid += batch;
      }
      close(fd);
    });
  }
  // The busy clients are under way before the newcomer comes.
  Clock::time_point start = Clock::now();
  auto total = [&] {
    int n = 0;
    for (auto &a : answered) n += a;
    return n;
  };
  while (total() < 4 * (kInTurn + kPipelined) && ms_since(start) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int newcomer = wire::connect_to("127.0.0.1", s.port);
  ASSERT_GE(newcomer, 0);
  ASSERT_TRUE(wire::send_all(newcomer, wire::record(wire::call_body(77, kTestProgram, 1, 0))));
  Bytes rec;
  // Behind ten busy connections of one short call each, the reply comes within tens of milliseconds;
  // without the hand-back it never comes.
  EXPECT_TRUE(wire::read_record(newcomer, &rec, 5000)) << "the newcomer's call was not answered";
  close(newcomer);
  // Every busy client has its turn too.
  start = Clock::now();
  auto all_served = [&] {
    for (auto &a : answered)
      if (a == 0) return false;
    return true;
  };
  while (!all_served() && ms_since(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  for (std::thread &t : busy) t.join();
  for (int c = 0; c < kInTurn + kPipelined; c++) EXPECT_GT(answered[c].load(), 0) << "busy client " << c;
}

// What the test server's login procedure answers: how many of its calls were served before, and how many
// calls of senders refused before ran at that moment; none when no reply came.
struct LoginServed {
  bool answered = false;
  uint32_t served_before = 0;
  uint32_t refused_running = 0;
};

bool send_login(int fd, uint32_t xid, uint32_t ms, uint32_t sender, bool refused) {
  Bytes args;
  for (uint32_t v : {ms, sender, refused ? 1u : 0u}) wire::put32(args, v);
  return wire::send_all(fd, wire::record(wire::call_body(xid, kTestProgram, 1, 18, args)));
}

LoginServed read_login(int fd, uint32_t xid, int timeout_ms) {
  LoginServed served;
  Bytes rec;
  if (!wire::read_record(fd, &rec, timeout_ms)) return served;
  wire::Reply r = wire::parse_reply(rec);
  if (r.xid != xid || r.accept_stat != 0) return served;
  wire::Reader rd(r.results);
  served.served_before = rd.u32();
  served.refused_running = rd.u32();
  served.answered = true;
  return served;
}

LoginServed login(int fd, uint32_t xid, uint32_t ms, uint32_t sender, bool refused, int timeout_ms) {
  return send_login(fd, xid, ms, sender, refused) ? read_login(fd, xid, timeout_ms) : LoginServed();
}

// Senders refused before cannot escape the low lines nor hold them: whether they come back on a fresh
// connection for each call (sixteen connections of one sender) or keep calls in flight on their connections
// (four of them, two calls each), the calls of refused senders run at most one per low line at once, and a
// client of another sender that was refused once on its connection has its next call served after at most a
// few of theirs. A fresh connection's call is put back in a low line on the connection it came on, a low
// line takes its senders in turn and has its turn while other lines are busy, and its worker serves its
// connections a call each. Counts calls, not time: each call takes some milliseconds, as a password check
// does. Before, the fresh connections escaped the low line and kept it from ever having a turn, and the low
// line's worker stayed with a connection that had calls in flight while no other line waited.
TEST(ServiceLoop, RefusedSendersCannotEscapeNorHoldTheLowLine) {
  struct Flood {
    const char *name;
    int connections;
    int in_flight;   // calls sent at once on a connection
    bool reconnect;  // a fresh connection for each call
  };
  const Flood floods[] = {
      {"reconnecting for each call", 16, 1, true},
      {"calls in flight", 4, 2, false},
  };
  constexpr int kWorkers = 4;
  constexpr uint32_t kCallMs = 20;
  // The right call's count of calls served before it, past the typo's: the right call itself, the flood's
  // call being served when it came and one turn of the flood's sender make three; with the calls taken in
  // the order they came, each of the flood's waiting connections would add one.
  constexpr uint32_t kMostBetween = 6;
  for (const Flood &f : floods) {
    SCOPED_TRACE(f.name);
    Server s({"-threaded", "-workers", std::to_string(kWorkers)});
    ASSERT_NE(s.port, 0);
    {
      // The flood's sender is refused once before the flood, so that each of its calls is one of a sender
      // refused before.
      int fd = wire::connect_to("127.0.0.1", s.port);
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(login(fd, 1, 0, 1, true, 10000).answered);
      close(fd);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::atomic<uint32_t> most_running{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> flood;
    for (int c = 0; c < f.connections; c++) {
      flood.emplace_back([&, c] {
        for (uint32_t xid = 1; !stop;) {
          const int fd = wire::connect_to(c % 2 ? "::1" : "127.0.0.1", s.port);
          if (fd < 0) {
            failed = true;
            return;
          }
          // Each answer is followed by the next call until the flood stops; the calls in flight then are
          // answered before the connection closes.
          uint32_t sent = 0, answered = 0;
          while (sent < static_cast<uint32_t>(f.in_flight) && send_login(fd, xid + sent, kCallMs, 1, true))
            sent++;
          while (answered < sent) {
            const LoginServed r = read_login(fd, xid + answered, 30000);
            if (!r.answered) break;
            answered++;
            served++;
            uint32_t seen = most_running;
            while (r.refused_running > seen && !most_running.compare_exchange_weak(seen, r.refused_running)) {
            }
            if (!f.reconnect && !stop && send_login(fd, xid + sent, kCallMs, 1, true)) sent++;
          }
          close(fd);
          if (answered < sent || sent == 0) {
            failed = true;
            return;
          }
          xid += sent;
        }
      });
    }
    Clock::time_point start = Clock::now();
    while (served < 16 && !failed && ms_since(start) < 30000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(served.load(), 16);

    // Both calls are sent at once, so that the count between them does not depend on when the client runs.
    const int client = wire::connect_to("127.0.0.1", s.port);
    EXPECT_GE(client, 0);
    EXPECT_TRUE(send_login(client, 1, kCallMs, 2, true) && send_login(client, 2, kCallMs, 2, false));
    const LoginServed typo = read_login(client, 1, 10000);
    const LoginServed right = read_login(client, 2, 10000);
    if (client >= 0) close(client);
    EXPECT_TRUE(typo.answered) << "the typo was not answered";
    EXPECT_TRUE(right.answered) << "the call after the typo was not answered";
    if (typo.answered && right.answered) {
      EXPECT_LE(right.served_before - typo.served_before, kMostBetween)
          << "calls served between the typo and the call after it";
    }
    const int before = served;
    start = Clock::now();
    while (served < before + 4 && !failed && ms_since(start) < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(served.load(), before + 4) << "the flood was no longer served";
    stop = true;
    for (std::thread &t : flood) t.join();
    EXPECT_FALSE(failed) << "a call of the flood was not answered";
    EXPECT_LE(most_running.load(), 2u) << "calls of refused senders ran at once";
  }
}

// ks_svc_exit from a procedure ends the loop, even while clients keep their connections open (the caller's
// own and an idle one), silently, and a second start of the loop is refused with its message.
TEST(ServiceLoop, ExitEndsTheLoopWhileClientsKeepTheirConnections) {
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args = {"-run_twice"};
    if (threaded) args.push_back("-threaded");
    Server s(args);
    ASSERT_NE(s.port, 0);
    int idle = wire::connect_to("127.0.0.1", s.port);
    int caller = wire::connect_to("::1", s.port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(caller, 0);
    EXPECT_EQ(wire::call(idle, 1, kTestProgram, 1, 0).accept_stat, 0u);
    EXPECT_EQ(wire::call(caller, 2, kTestProgram, 1, 4).accept_stat, 0u);
    EXPECT_EQ(s.process.wait_exit(10000), 0) << s.process.stderr_text();
    std::string err = s.process.stderr_text();
    EXPECT_EQ(err.find("select failed"), std::string::npos) << err;
    EXPECT_NE(err.find("ks_svc_run: could not initiate thread state"), std::string::npos) << err;
    EXPECT_NE(err.find("loop ended"), std::string::npos) << err;
    close(idle);
    close(caller);
  }
}

// Processor time the process has used so far, in clock ticks (user and system); -1 when unreadable.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Between calls the loop thread may look at its sockets without sleeping for a moment, but a server left
// alone after a conversation sleeps: half a second of silence costs it (next to) no processor time.
TEST(ServiceLoop, LoopThreadSleepsOnceTheClientFallsSilent) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args;
    if (threaded) args.push_back("-threaded");
    Server s(args);
    ASSERT_NE(s.port, 0);
    int fd = wire::connect_to("127.0.0.1", s.port);
    ASSERT_GE(fd, 0);
    for (uint32_t xid = 1; xid <= 50; xid++)
      ASSERT_EQ(wire::call(fd, xid, kTestProgram, 1, 0).accept_stat, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = cpu_ticks(s.process.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = cpu_ticks(s.process.pid());
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, sysconf(_SC_CLK_TCK) / 20) << "ticks used while idle";
    EXPECT_EQ(wire::call(fd, 51, kTestProgram, 1, 0).accept_stat, 0u);
    close(fd);
  }
}

// A procedure that stops the loop and only then answers, as a shutdown procedure does; the pause stands
// for the work (diagnostics) a real one does in between.
void exit_then_answer(svc_req *, SVCXPRT *xprt) {
  ks_svc_exit();
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr);
}

// The loop ends only once the worker that serves such a procedure has given its connection back, so the
// reply is out even when the process ends right after ks_svc_run returns. Each round is a fresh process
// (forked, sharing one listening socket) whose loop runs once.
TEST(ServiceLoop, ReplyOfTheCallThatEndsTheLoopIsOutBeforeTheProcessEnds) {
  constexpr int kRounds = 500;
  int lfd = loopback::bound_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  unsigned short port = loopback::port_of(lfd);
  int answered = 0;
  for (int round = 0; round < kRounds; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int on = 1, workers = 2;
      ks_rpc_control(KS_RPC_SET_THREADED, &on);
      ks_rpc_control(KS_RPC_SET_WORKERS, &workers);
      SVCXPRT *listener = ks_svctcp_create(lfd, 8192, 8192);
      if (!listener || !ks_svc_register(listener, kTestProgram, 1, exit_then_answer, 0)) _exit(3);
      ks_svc_run();
      _exit(0);
    }
    int fd = wire::connect_to("127.0.0.1", port);
    Bytes rec;
    if (fd >= 0 && wire::send_all(fd, wire::record(wire::call_body(7, kTestProgram, 1, 4))) &&
        wire::read_record(fd, &rec, 10000) && wire::parse_reply(rec).xid == 7)
      answered++;
    if (fd >= 0) close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    if (answered != round + 1) break;
  }
  close(lfd);
  EXPECT_EQ(answered, kRounds) << "a reply was lost";
}

// Connections that stop inside a record, or send it a byte at a time, hold neither the loop nor a worker:
// records are assembled by the loop without blocking, and an honest call on a new connection is answered
// at once. The trickled records are served once they are whole.
TEST(ServiceLoop, StalledAndTricklingConnectionsDoNotHoldTheServer) {
  constexpr int kConnections = 64;
  constexpr int kTricklers = 4;
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args;
    if (threaded) args = {"-threaded", "-workers", "4"};
    Server s(args);
    ASSERT_NE(s.port, 0);
    Bytes call = wire::record(wire::call_body(1, kTestProgram, 1, 0));
    Bytes huge_mark;
    wire::put32(huge_mark, 0x80000000u | 0x7ffffff0u);
    std::vector<int> fds;
    for (int i = 0; i < kConnections; i++) {
      int fd = wire::connect_to(i % 2 ? "::1" : "127.0.0.1", s.port);
      ASSERT_GE(fd, 0);
      fds.push_back(fd);
      if (i < kTricklers) continue;  // these send a byte at a time below
      switch (i % 3) {
        case 0: ASSERT_TRUE(wire::send_all(fd, huge_mark)); break;  // huge claim
        case 1:
          ASSERT_TRUE(wire::send_all(fd, Bytes(call.begin(), call.begin() + 20)));
          break;                                                                                // half a call
        case 2: ASSERT_TRUE(wire::send_all(fd, Bytes(call.begin(), call.begin() + 2))); break;  // half a mark
      }
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      for (size_t at = 0; at < call.size() && !stop; at++) {
        for (int i = 0; i < kTricklers; i++) wire::send_all(fds[i], Bytes{call[at]});
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server has seen them all
    for (int attempt = 0; attempt < 3; attempt++) {
      int honest = wire::connect_to("127.0.0.1", s.port);
      ASSERT_GE(honest, 0);
      Clock::time_point start = Clock::now();
      Bytes rec;
      ASSERT_TRUE(wire::send_all(honest, wire::record(wire::call_body(50, kTestProgram, 1, 0))));
      EXPECT_TRUE(wire::read_record(honest, &rec, 1000)) << "the honest call waited behind stalled ones";
      EXPECT_LT(ms_since(start), 1000);
      close(honest);
    }
    trickle.join();
    for (int i = 0; i < kTricklers; i++) {
      Bytes rec;
      ASSERT_TRUE(wire::read_record(fds[i], &rec, 5000)) << "trickled call " << i;
      EXPECT_EQ(wire::parse_reply(rec).xid, 1u);
    }
    stop = true;
    for (int fd : fds) close(fd);
  }
}

// With more idle connections than the watched set can hold, each new client is admitted by closing the
// connection idle the longest, and is served.
TEST(ServiceLoop, NewClientIsServedPastAFullSetOfIdleConnections) {
  constexpr int kIdle = 1100;
  if (!room_for_descriptors(kIdle + 200))
    GTEST_SKIP() << "cannot raise the limit of open files to " << kIdle + 200;
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args;
    if (threaded) args = {"-threaded"};
    Server s(args);
    ASSERT_NE(s.port, 0);
    std::vector<int> fds;
    for (int i = 0; i < kIdle; i++) {
      int fd = wire::connect_to("127.0.0.1", s.port);
      ASSERT_GE(fd, 0) << i;
      fds.push_back(fd);
    }
    // The new client queues on the same listener behind the idle ones, so by the time it is answered every
    // idle connection has been accepted and the oldest ones have made room.
    int fresh = wire::connect_to("127.0.0.1", s.port);
    ASSERT_GE(fresh, 0);
    wire::Reply r;
    // Generous: the loop first accepts every queued connection, which takes a while on a loaded machine.
    ASSERT_NO_THROW(r = wire::call(fresh, 77, kTestProgram, 1, 0, {}, 30000));
    EXPECT_EQ(r.xid, 77u);
    EXPECT_EQ(r.accept_stat, 0u);
    // The oldest connection made room; the newest idle ones are still served.
    EXPECT_TRUE(wire::closed_by_peer(fds.front(), 2000));
    EXPECT_EQ(wire::call(fds.back(), 78, kTestProgram, 1, 0, {}, 5000).xid, 78u);
    close(fresh);
    for (int fd : fds) close(fd);
  }
}

// When the server runs out of descriptors, the connection idle the longest makes room for the new client
// (else the waiting client would keep the listener ready and the loop turning without rest).
TEST(ServiceLoop, NewClientIsServedWhenTheServerRunsOutOfDescriptors) {
  constexpr int kIdle = 100;
  for (bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "worker pool" : "loop thread");
    std::vector<std::string> args;
    if (threaded) args = {"-threaded", "-workers", "2"};
    // The server starts with room for 64 descriptors only.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<Server> s;
    try {
      s = std::make_unique<Server>(args);
    } catch (...) {
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(s && s->port != 0);
    std::vector<int> fds;
    for (int i = 0; i < kIdle; i++) {
      int fd = wire::connect_to("127.0.0.1", s->port);
      ASSERT_GE(fd, 0) << i;
      fds.push_back(fd);
    }
    // Queued on the same listener behind the idle ones, the new client is accepted last, so it is the newest
    // connection and never the one closed to make room (on the other listener it could be accepted first and,
    // before its call is read, look idle the longest).
    int fresh = wire::connect_to("127.0.0.1", s->port);
    ASSERT_GE(fresh, 0);
    wire::Reply r;
    // Generous: the loop first accepts every queued connection, which takes a while on a loaded machine.
    ASSERT_NO_THROW(r = wire::call(fresh, 77, kTestProgram, 1, 0, {}, 30000));
    EXPECT_EQ(r.xid, 77u);
    EXPECT_TRUE(wire::closed_by_peer(fds.front(), 2000));
    close(fresh);
    for (int fd : fds) close(fd);
  }
}

// The clean-up runs on its own clock, also while other connections keep the loop busy: a connection that
// stops inside a record is closed after the stall limit, and one idle between calls stays open however long
// its pause, whatever the mode and whether a largest record size is set (both servers set one). The limit
// is shortened to a fraction of a second here and the pause lasts four times as long.
TEST(ServiceLoop, CleanUpClosesStalledConnectionsAndKeepsIdleOnesWhateverTheTraffic) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"loop thread", {}},
      {"worker pool", {"-threaded", "-workers", "2"}},
      {"non-blocking connections", {"-maxrec", "100000"}},
      {"worker pool with non-blocking connections", {"-threaded", "-workers", "2", "-maxrec", "100000"}},
  };
  constexpr int kPeriodMs = 50, kStallMs = 200, kPauseMs = 800;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-clean_up");
    args.push_back(std::to_string(kPeriodMs) + "," + std::to_string(kStallMs));
    Server s(args);
    ASSERT_NE(s.port, 0);
    int stalled = wire::connect_to("127.0.0.1", s.port);
    int idle = wire::connect_to("::1", s.port);
    int busy = wire::connect_to("127.0.0.1", s.port);
    ASSERT_GE(busy, 0);
    EXPECT_EQ(wire::call(idle, 1, kTestProgram, 1, 0).accept_stat, 0u);
    Bytes call = wire::record(wire::call_body(2, kTestProgram, 1, 0));
    ASSERT_TRUE(wire::send_all(stalled, Bytes(call.begin(), call.begin() + 10)));
    // The busy connection keeps a socket ready every few milliseconds throughout the pause.
    Clock::time_point start = Clock::now();
    for (uint32_t xid = 10; ms_since(start) < kPauseMs; xid++) {
      ASSERT_EQ(wire::call(busy, xid, kTestProgram, 1, 0).xid, xid);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(wire::closed_by_peer(stalled, 0)) << "a connection stalled inside a record stayed open";
    EXPECT_FALSE(wire::closed_by_peer(idle, 0)) << "an idle connection was closed";
    EXPECT_EQ(wire::call(idle, 3, kTestProgram, 1, 0).xid, 3u) << "an idle connection was not served";
    for (int fd : {stalled, idle, busy}) close(fd);
  }
}

}  // namespace
