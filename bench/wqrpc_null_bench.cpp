// Null-call round trips per second over one loopback TCP connection: the wqrpc program, started as its
// launcher starts it (no options, logger on, in a scratch folder of its own), against a libtirpc server of
// the same program. The client builds its call records by hand and links neither library. Prints the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_medians.h"
#include "bench/null_call_client.h"

namespace {

using null_call_client::null_calls;
using null_call_client::Server;

Server g_wqrpc;
Server g_tirpc;

void BM_NullCall_wqrpc(benchmark::State& state) { null_calls(state, &g_wqrpc); }
void BM_NullCall_libtirpc(benchmark::State& state) { null_calls(state, &g_tirpc); }

// Repetitions in random order, compared by their medians, so that a change in the machine's load during the
// run does not fall on one server alone.
BENCHMARK(BM_NullCall_wqrpc)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_NullCall_libtirpc)->UseRealTime()->MinTime(1.0)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  const std::string dir = null_call_client::bin_dir();
  // The server's log file goes to its working folder.
  const std::string folder = bench::make_scratch_dir("wqrpc_bench_");
  if (folder.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  g_wqrpc = null_call_client::start({dir + "/wqrpc"}, folder);
  g_tirpc = null_call_client::start({dir + "/tirpc_bench_server"});
  int status = 0;
  if (g_wqrpc.pid < 0 || g_tirpc.pid < 0) {
    std::fprintf(stderr, "could not start the servers from %s\n", dir.c_str());
    status = 1;
  } else {
    null_call_client::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rates["BM_NullCall_wqrpc/threads:1"];
    const double theirs = reporter.rates["BM_NullCall_libtirpc/threads:1"];
    null_call_client::print_machine();
    if (ours > 0 && theirs > 0) {
      std::printf("1 connection (medians): wqrpc %.0f calls/s, libtirpc %.0f calls/s, ratio %.2f\n", ours,
                  theirs, ours / theirs);
    }
  }
  null_call_client::stop(g_wqrpc);
  null_call_client::stop(g_tirpc);
  if (!bench::remove_scratch_dir(folder)) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  return status;
}
