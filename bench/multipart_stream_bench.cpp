// A 256 MiB file streamed as one response part into a stream that discards its bytes, against `dd bs=4096`
// copying the same file to /dev/null. Both read a file the page cache holds (one warm-up pass each);
// repetitions run interleaved and are compared by their medians. Target: at least half of dd's throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "bench/bench_medians.h"

// Times two ways of reading one scratch file, in process through the multipart writer and in a
// spawned dd, and prints the ratio of their rates. main writes the file and sets g_file, which
// stream_part and dd both read, so neither can run earlier. The registered benchmarks wrap those
// two functions and turn a false result into a skipped run. The reporter gathers the medians that
// main turns into MiB/s; a missed target changes the printed text, not the exit status.
extern char** environ;

namespace {

constexpr int64_t k_size = 256LL * 1024 * 1024;
std::string g_file;

// Takes every byte and keeps none.
class DiscardBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  // not_eof never yields the end-of-file value, which the stream would take as a failed write and
  // set badbit.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void make_file(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) {
    // The bytes run 7, 138, 13 (269 & 0xff), and so on; as 131 is odd, the pattern repeats only
    // after 256 bytes.
    block[i] = static_cast<char>((i * 131 + 7) & 0xff);
  }
  // Whole 1 MiB blocks are written, 256 of them for k_size. A size that is not a multiple of the
  // block would leave the file longer than the length stream_part declares.
  for (int64_t written = 0; written < k_size; written += static_cast<int64_t>(block.size())) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

bool stream_part() {
  std::ifstream in(g_file, std::ios::binary);
  int error = 0;
  WQW_MultipartData part("File", "application/octet-stream", &in, k_size, &error);
  DiscardBuffer discard;
  std::ostream out(&discard);
  out << part;
  return out.good() && error == 0;
}

bool dd() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dd reports its statistics on descriptor 2, which would otherwise mix with the benchmark's
  // output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string input = "if=" + g_file;
  const char* argv[] = {"dd", input.c_str(), "of=/dev/null", "bs=4096", nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "dd", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly; on failure there is no child to wait for.
  if (rc != 0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_multipart_part(benchmark::State& state) {
  for (auto _ : state) {
    if (!stream_part()) {
      state.SkipWithError("streaming failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * k_size);
}

void BM_dd(benchmark::State& state) {
  for (auto _ : state) {
    if (!dd()) {
      state.SkipWithError("dd failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * k_size);
}

// With one iteration per repetition, each pass over the file is one of the seven samples behind
// the median. Real time is needed because dd's work happens in a child process, outside this
// process's CPU time.
BENCHMARK(BM_multipart_part)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_dd)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv, "multipart_stream_bench",
                                "streams 256 MiB as one response part against dd bs=4096");
  const std::string dir = bench::make_scratch_dir("multipart_bench.");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  g_file = dir + "/body.bin";
  make_file(g_file);
  stream_part();  // warm the page cache for both
  dd();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::remove_scratch_dir(dir);

  std::printf("\nCores: %u\n", std::thread::hardware_concurrency());
  auto ours = reporter.medians.find("BM_multipart_part/");
  auto theirs = reporter.medians.find("BM_dd/");
  if (ours != reporter.medians.end() && theirs != reporter.medians.end()) {
    const double mib = static_cast<double>(k_size) / (1024.0 * 1024.0);
    // The medians are divided as milliseconds: 128 ms gives 256 / 0.128 = 2000 MiB/s.
    const double ours_rate = mib / (ours->second / 1000.0);
    const double dd_rate = mib / (theirs->second / 1000.0);
    // As a ratio of rates, higher is better: 0.5 means taking twice dd's time.
    const double ratio = ours_rate / dd_rate;
    std::printf(
        "256 MiB streamed as one part (medians): ours %.0f MiB/s, dd bs=4096 %.0f MiB/s, ratio %.2f%s\n",
        ours_rate, dd_rate, ratio, ratio >= 0.5 ? " (target 0.50 met)" : " (target 0.50 MISSED)");
  }
  return 0;
}
