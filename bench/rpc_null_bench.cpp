// Null-call round trips per second over loopback TCP: a server on the runtime's worker pool against a
// libtirpc server of the same program, with 1 and with 8 client connections (one client
// thread each). Both servers run as their own processes, started as a launcher starts them; the client
// here builds its call record by hand and links neither library. Prints the ratios and the core count.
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kProgram = 0x20031855;

struct Server {
  pid_t pid = -1;
  unsigned short port = 0;
};

Server g_ours;
Server g_tirpc;

std::string bin_dir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  std::string s(self);
  return s.substr(0, s.rfind('/'));
}

Server start(const std::vector<std::string> &argv_in) {
  int out[2];
  if (pipe(out) < 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(out[0]);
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

void stop(Server &s) {
  if (s.pid > 0) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
  }
  s.pid = -1;
}

int connect_loopback(unsigned short port) {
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
void null_call(uint32_t xid, uint8_t out[44]) {
  uint32_t words[11] = {0x80000000u | 40, xid, 0, 2, kProgram, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 11; i++) words[i] = htonl(words[i]);
  std::memcpy(out, words, 44);
}

// One round trip; false when the reply does not come back whole and accepted.
bool round_trip(int fd, uint32_t xid) {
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

void null_calls(benchmark::State &state, const Server *server) {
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

void BM_NullCall_tavrpcsvc(benchmark::State &state) { null_calls(state, &g_ours); }
void BM_NullCall_libtirpc(benchmark::State &state) { null_calls(state, &g_tirpc); }

// Repetitions in random order, compared by their medians, so that a change in the machine's load during the
// run does not fall on one server alone.
BENCHMARK(BM_NullCall_tavrpcsvc)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_NullCall_libtirpc)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0)->Repetitions(5);

// Keeps the calls per second of every run for the ratios.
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

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, aggregates});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  std::string dir = bin_dir();
  g_ours = start({dir + "/tavrpcsvc_bench_server"});
  g_tirpc = start({dir + "/tirpc_bench_server"});
  if (g_ours.pid < 0 || g_tirpc.pid < 0) {
    std::fprintf(stderr, "could not start the servers from %s\n", dir.c_str());
    stop(g_ours);
    stop(g_tirpc);
    return 1;
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  stop(g_ours);
  stop(g_tirpc);

  std::printf("\nCores: %u\n", std::thread::hardware_concurrency());
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("Load average at the end: %.2f\n", load[0]);
  for (int threads : {1, 8}) {
    std::string suffix = "/threads:" + std::to_string(threads);
    double ours = reporter.rates["BM_NullCall_tavrpcsvc" + suffix];
    double theirs = reporter.rates["BM_NullCall_libtirpc" + suffix];
    if (ours > 0 && theirs > 0)
      std::printf("%d connection%s (medians): tavrpcsvc %.0f calls/s, libtirpc %.0f calls/s, ratio %.2f\n",
                  threads, threads == 1 ? "" : "s", ours, theirs, ours / theirs);
  }
  return 0;
}
