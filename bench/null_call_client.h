// The client side of the null-call benchmarks: servers started as their launcher starts them (the
// handshake line read from their standard output), loopback connections, null calls built by hand (so that a
// benchmark links neither RPC library), the benchmark body and the reporter that keeps the medians.
#ifndef BENCH_NULL_CALL_CLIENT_H
#define BENCH_NULL_CALL_CLIENT_H

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace null_call_client {

constexpr uint32_t kProgram = 0x20031855;

struct Server {
  pid_t pid = -1;
  unsigned short port = 0;
};

inline std::string bin_dir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  std::string s(self);
  return s.substr(0, s.rfind('/'));
}

// Starts the program (argv[0] its path) in `folder` (empty: the current one); the server, or pid -1.
inline Server start(const std::vector<std::string> &argv_in, const std::string &folder = std::string()) {
  int out[2];
  if (pipe(out) < 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(out[0]);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char *> argv;
    for (const std::string &a : argv_in) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  unsigned port = 0;
  int spid = 0;
  if (std::sscanf(line.c_str(), "port=%u;pid=%d;", &port, &spid) != 2) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return Server{pid, static_cast<unsigned short>(port)};
}

inline void stop(Server &s) {
  if (s.pid > 0) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
  }
  s.pid = -1;
}

inline int connect_loopback(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// A record-marked null call: header, transaction id, CALL, version 2, program, version 1, procedure 0,
// credential and verifier of flavour none.
inline void null_call(uint32_t xid, uint8_t out[44]) {
  uint32_t words[11] = {0x80000000u | 40, xid, 0, 2, kProgram, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 11; i++) words[i] = htonl(words[i]);
  std::memcpy(out, words, 44);
}

// One round trip; false when the reply does not come back whole and accepted.
inline bool round_trip(int fd, uint32_t xid) {
  uint8_t call[44];
  null_call(xid, call);
  if (send(fd, call, sizeof call, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof call)) return false;
  uint8_t reply[28];
  size_t got = 0;
  while (got < sizeof reply) {
    ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  uint32_t rxid, accept;
  std::memcpy(&rxid, reply + 4, 4);
  std::memcpy(&accept, reply + 24, 4);
  return ntohl(rxid) == xid && accept == 0;
}

// One client thread's null calls over a connection of its own.
inline void null_calls(benchmark::State &state, const Server *server) {
  int fd = connect_loopback(server->port);
  if (fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  uint32_t xid = static_cast<uint32_t>(state.thread_index()) << 24;
  for (auto _ : state) {
    if (!round_trip(fd, ++xid)) {
      state.SkipWithError("call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

// Keeps the calls per second of every median for the ratios, under "<function>/threads:<n>" (the runs of
// one benchmark with several client threads differ only in their thread count).
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && !r.error_occurred && r.aggregate_name == "median")
        rates[r.run_name.function_name + "/threads:" + std::to_string(r.threads)] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// The cores and the load the figures were taken under.
inline void print_machine() {
  std::printf("\nCores: %u\n", std::thread::hardware_concurrency());
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("Load average at the end: %.2f\n", load[0]);
}

}  // namespace null_call_client

#endif
