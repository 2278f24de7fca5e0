// Speed of storing a version's contents: a 256 MiB file stored into a repository's content store (one
// pass that hashes with SHA-256 and copies to a temporary name, then the rename to the hash name), against
// `sha256sum` of the file followed by `cp` of it into the same folder. Both are measured in one run, in
// random order; the ratio of the medians (bytes per second, ours over the pair's) is printed at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_medians.h"
#include "platform/vcstore/vob/content_store.h"

namespace {

constexpr size_t k_size = 256u << 20;

std::string g_dir;     // scratch folder of the run
std::string g_source;  // the file stored
std::string g_store;   // the repository storage folder ("contents" below it)

bool set_up() {
  g_dir = bench::make_scratch_dir("vcstore_bench_");
  if (g_dir.empty()) return false;
  g_source = g_dir + "/source.bin";
  g_store = g_dir + "/vob";
  if (std::system(("mkdir -p '" + g_store + "/contents'").c_str()) != 0) return false;
  std::ofstream out(g_source, std::ios::binary);
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> chunk(1 << 17);
  for (size_t written = 0; written < k_size; written += chunk.size() * sizeof(uint64_t)) {
    for (uint64_t& word : chunk) word = rng();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
  return static_cast<bool>(out);
}

void BM_StoreContent_vcstore(benchmark::State& state) {
  for (auto _ : state) {
    try {
      vcstore::StoredContent c = vcstore::store_content_file(g_store, g_source);
      std::remove(vcstore::content_path(g_store, c.hash).c_str());
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

int run(const char* program, const std::vector<std::string>& args, const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(output.c_str(), "wb", stdout) == nullptr) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program, argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Sha256sumThenCp(benchmark::State& state) {
  const std::string copy = g_store + "/contents/copy.bin";
  for (auto _ : state) {
    if (run("sha256sum", {g_source}, "/dev/null") != 0 || run("cp", {g_source, copy}, "/dev/null") != 0) {
      state.SkipWithError("sha256sum or cp failed");
      break;
    }
    std::remove(copy.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

BENCHMARK(BM_StoreContent_vcstore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_Sha256sumThenCp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  if (!set_up()) {
    std::fprintf(stderr, "could not make the data in %s\n", g_dir.c_str());
    return 1;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());

  const double ours = reporter.rates["BM_StoreContent_vcstore/"];
  const double theirs = reporter.rates["BM_Sha256sumThenCp/"];
  if (ours > 0 && theirs > 0) {
    std::printf("\n%zu bytes (medians): vcstore %.1f MiB/s, sha256sum + cp %.1f MiB/s, ratio %.2f\n", k_size,
                ours / (1 << 20), theirs / (1 << 20), ours / theirs);
  }
  return 0;
}
