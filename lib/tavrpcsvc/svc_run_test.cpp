#include "lib/tavrpcsvc/svc_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
      {"threaded on answers 0 but switches", 2, 1, 0, 3, 1},
      {"threaded off", 2, 0, 0, 3, 0},
      {"threaded 5 is refused", 2, 5, 0, 3, 0},
      {"worker count 0 is refused", 4, 0, 0, 5, 16},
      {"worker count 4", 4, 4, 1, 5, 4},
      {"negative record size is refused", 0, -5, 0, 1, 0},
      {"record size 2000", 0, 2000, 1, 1, 2000},
      {"unknown request", 9, 1, 0, 1, 2000},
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
  ks_rpc_control(4, &restore);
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

// ks_svc_exit from a procedure ends the loop, even while clients keep their connections open (the caller's
// own and an idle one), and a second start of the loop is refused with its message.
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
    EXPECT_NE(err.find("ks_svc_run: - select failed"), std::string::npos) << err;
    EXPECT_NE(err.find("ks_svc_run: could not initiate thread state"), std::string::npos) << err;
    EXPECT_NE(err.find("loop ended"), std::string::npos) << err;
    close(idle);
    close(caller);
  }
}

}  // namespace
