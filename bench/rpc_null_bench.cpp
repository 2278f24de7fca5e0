// Null-call round trips per second over loopback TCP: a server on the runtime's worker pool against a
// libtirpc server of the same program, with 1, 8 and 64 client connections (one client thread each; 64 are
// more clients than the pool has workers). Both servers run as their own processes, started as a launcher
// starts them; the client here builds its call record by hand and links neither library. Prints the ratios
// and the core count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/bench_medians.h"
#include "bench/null_call_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using null_call_client::null_calls;
using null_call_client::Server;

Server g_ours;
Server g_tirpc;

void BM_NullCall_tavrpcsvc(benchmark::State &state) { null_calls(state, &g_ours); }
void BM_NullCall_libtirpc(benchmark::State &state) { null_calls(state, &g_tirpc); }

// Repetitions in random order, compared by their medians, so that a change in the machine's load during the
// run does not fall on one server alone.
BENCHMARK(BM_NullCall_tavrpcsvc)
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(7);
BENCHMARK(BM_NullCall_libtirpc)
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(7);

}  // namespace

int main(int argc, char **argv) {
  bench::initialize_interleaved(argc, argv, "rpc_null_bench",
                                "null calls of our runtime against a libtirpc server");
  std::string dir = null_call_client::bin_dir();
  g_ours = null_call_client::start({dir + "/tavrpcsvc_bench_server"});
  g_tirpc = null_call_client::start({dir + "/tirpc_bench_server"});
  if (g_ours.pid < 0 || g_tirpc.pid < 0) {
    std::fprintf(stderr, "could not start the servers from %s\n", dir.c_str());
    null_call_client::stop(g_ours);
    null_call_client::stop(g_tirpc);
    return 1;
  }
  null_call_client::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  null_call_client::stop(g_ours);
  null_call_client::stop(g_tirpc);

  null_call_client::print_machine();
  for (int threads : {1, 8, 64}) {
    std::string suffix = "/threads:" + std::to_string(threads);
    double ours = reporter.rates["BM_NullCall_tavrpcsvc" + suffix];
    double theirs = reporter.rates["BM_NullCall_libtirpc" + suffix];
    if (ours > 0 && theirs > 0)
      std::printf("%d connection%s (medians): tavrpcsvc %.0f calls/s, libtirpc %.0f calls/s, ratio %.2f\n",
                  threads, threads == 1 ? "" : "s", ours, theirs, ours / theirs);
  }
  return 0;
}
