// Null calls over one loopback TCP connection each: the wqrpc program, started as its launcher starts it (no
// options, logger on, in a scratch folder of its own), against a libtirpc server of the same program. The
// client builds its call records by hand and links neither library.
//
// By default it runs interleaved rounds (--rounds=N, --calls=K calls per side and round) and prints the
// median ratio of the rates, wqrpc over libtirpc, with its spread (--no_yl_logger starts wqrpc with its
// logger off, to show the log's share). With --instructions[=N] it runs each server under `valgrind
// --tool=callgrind` instead, once with no call and once with N (10000), and prints the instructions per call:
// the whole process of each server, and in wqrpc its log path (everything the framework's log lines run,
// TavRpc::tavrpc_log) and the logging library's part of it (its loggers' operations, Log::LoggerGroup).
// Instruction counts do not depend on the machine's load.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/null_call_client.h"

namespace {

using null_call_client::Server;

// Calls per second of `calls` round trips over `fd`; -1 when one fails.
double rate(int fd, long calls, uint32_t* xid) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i)
    if (!null_call_client::round_trip(fd, ++*xid)) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(calls) / took.count();
}

int timed_rounds(const std::string& dir, int rounds, long calls, bool logger) {
  const std::string folder = bench::make_scratch_dir("wqrpc_bench_");
  if (folder.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  // The server's log file goes to its working folder.
  std::vector<std::string> wq_argv = {dir + "/wqrpc"};
  if (!logger) wq_argv.push_back("-no_yl_logger");
  Server wqrpc = null_call_client::start(wq_argv, folder);
  Server tirpc = null_call_client::start({dir + "/tirpc_bench_server"});
  int status = 1;
  const int wq_fd = wqrpc.pid > 0 ? null_call_client::connect_loopback(wqrpc.port) : -1;
  const int ti_fd = tirpc.pid > 0 ? null_call_client::connect_loopback(tirpc.port) : -1;
  if (wq_fd < 0 || ti_fd < 0) {
    std::fprintf(stderr, "could not start or reach the servers from %s\n", dir.c_str());
  } else {
    std::printf("before: %s\n", bench::machine_load().c_str());
    uint32_t xid = 0;
    bench::Rounds r;
    r.add("wqrpc", [&] { return rate(wq_fd, calls, &xid); });
    r.add("libtirpc", [&] { return rate(ti_fd, calls, &xid); });
    // One round of warming up, not counted.
    if (rate(wq_fd, calls / 4, &xid) > 0 && rate(ti_fd, calls / 4, &xid) > 0 && r.run(rounds)) {
      std::printf("after: %s\n", bench::machine_load().c_str());
      std::printf("wqrpc %s calls/s\n", bench::describe(r.spread("wqrpc"), "%.0f").c_str());
      std::printf("libtirpc %s calls/s\n", bench::describe(r.spread("libtirpc"), "%.0f").c_str());
      std::printf("1 connection, %ld calls a side and round: wqrpc / libtirpc %s\n", calls,
                  bench::describe(r.ratio("wqrpc", "libtirpc")).c_str());
      status = 0;
    }
  }
  if (wq_fd >= 0) close(wq_fd);
  if (ti_fd >= 0) close(ti_fd);
  null_call_client::stop(wqrpc);
  null_call_client::stop(tirpc);
  if (!bench::remove_scratch_dir(folder)) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  return status;
}

std::string on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string candidate = rest.substr(0, colon) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    rest = rest.substr(colon + 1);
  }
  return std::string();
}

// The instructions callgrind counted for a server that served `calls` null calls and was then stopped by
// SIGINT; with `inside`, only those run inside that function. -1 on failure.
double counted(const std::string& valgrind, const std::string& server, const std::string& folder, long calls,
               const std::string& inside) {
  const std::string out = folder + "/callgrind.out";
  std::vector<std::string> argv = {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out};
  if (!inside.empty()) argv.push_back("--toggle-collect=" + inside);
  argv.push_back(server);
  Server s = null_call_client::start(argv, folder);
  if (s.pid < 0) return -1;
  const int fd = null_call_client::connect_loopback(s.port);
  uint32_t xid = 0;
  bool ok = fd >= 0;
  for (long i = 0; ok && i < calls; ++i) ok = null_call_client::round_trip(fd, ++xid);
  if (fd >= 0) close(fd);
  kill(s.pid, SIGINT);
  int status = 0;
  waitpid(s.pid, &status, 0);
  std::ifstream in(out);
  std::remove(out.c_str());
  for (std::string line; ok && std::getline(in, line);)
    if (line.rfind("summary:", 0) == 0) return std::atof(line.c_str() + 8);
  return -1;
}

int instructions(const std::string& dir, long calls) {
  const std::string valgrind = on_path("valgrind");
  if (valgrind.empty()) {
    std::fprintf(stderr, "valgrind is not on the PATH\n");
    return 1;
  }
  const std::string folder = bench::make_scratch_dir("wqrpc_bench_");
  if (folder.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  struct Figure {
    const char* what;
    std::string server;
    const char* inside;
  };
  const Figure figures[] = {
      {"wqrpc, whole process", dir + "/wqrpc", ""},
      {"wqrpc, log path (TavRpc::tavrpc_log)", dir + "/wqrpc", "TavRpc::tavrpc_log*"},
      {"wqrpc, logging library (Log::LoggerGroup)", dir + "/wqrpc", "Log::LoggerGroup::*"},
      {"libtirpc, whole process", dir + "/tirpc_bench_server", ""},
  };
  int status = 0;
  std::printf("instructions per null call, from %ld calls less none:\n", calls);
  for (const Figure& f : figures) {
    const double none = counted(valgrind, f.server, folder, 0, f.inside);
    const double some = counted(valgrind, f.server, folder, calls, f.inside);
    if (none < 0 || some < 0) {
      std::fprintf(stderr, "%s: no count\n", f.what);
      status = 1;
      continue;
    }
    std::printf("  %-52s %8.0f\n", f.what, (some - none) / static_cast<double>(calls));
  }
  if (!bench::remove_scratch_dir(folder)) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_null_bench", "null calls through wqrpc against a libtirpc server");
  const long rounds = args.number("rounds", 15, 1, 1000, "rounds");
  const long calls = args.number("calls", 20000, 1, 100000000, "calls a side and round");
  const bool logger = !args.flag("no_yl_logger", "wqrpc with its logger off");
  const long count = args.flag_or_number("instructions", 0, 10000, 1, 100000000,
                                         "instructions per null call under callgrind, over N calls, instead");
  args.done();
  const std::string dir = null_call_client::bin_dir();
  if (count > 0) return instructions(dir, count);
  return timed_rounds(dir, static_cast<int>(rounds), calls, logger);
}
