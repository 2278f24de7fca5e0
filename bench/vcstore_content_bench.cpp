// Speed of a repository's content store on a 256 MiB file, in interleaved rounds against outside programs
// on the same bytes:
// - storing (one pass that hashes with SHA-256 and copies to a temporary name, then the rename to the hash
//   name) against `sha256sum` of the file, and against `sha256sum` followed by `cp` of it into the same
//   folder;
// - reading a stored content whole (read_content) against `openssl dgst -sha256` of its file.
// Each figure is the median, over the rounds, of ours over theirs in bytes per second, with its spread.
// Options: --rounds=N (7).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/vob/content/content_store.h"

namespace {

constexpr size_t k_size = 256u << 20;

std::string g_dir;     // scratch folder of the run
std::string g_source;  // the file stored
std::string g_store;   // the repository storage folder ("contents" below it)
std::string g_kept;    // a second storage holding the source's content for the reads, never removed
std::string g_hash;    // the source's content

bool set_up() {
  g_dir = bench::make_scratch_dir("vcstore_bench_");
  if (g_dir.empty()) return false;
  g_source = g_dir + "/source.bin";
  g_store = g_dir + "/vob";
  g_kept = g_dir + "/kept";
  if (std::system(("mkdir -p '" + g_store + "/contents' '" + g_kept + "'").c_str()) != 0) return false;
  std::ofstream out(g_source, std::ios::binary);
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> chunk(1 << 17);
  for (size_t written = 0; written < k_size; written += chunk.size() * sizeof(uint64_t)) {
    for (uint64_t& word : chunk) word = rng();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
  return static_cast<bool>(out);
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

// MiB per second of one run of `work` over the file's bytes, or -1 when it fails.
double mib_per_second(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(k_size) / (1 << 20) / took.count();
}

bool store_once() {
  try {
    vcstore::StoredContent c = vcstore::store_content_file(g_store, g_source);
    if (c.hash != g_hash) return false;
    std::remove(vcstore::content_path(g_store, c.hash).c_str());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store: %s\n", e.what());
    return false;
  }
}

bool read_once() {
  try {
    return vcstore::read_content(g_kept, g_hash).size() == k_size;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "read: %s\n", e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "vcstore_content_bench",
                   "stores a 256 MiB file into a repository's content store against sha256sum and cp");
  const long rounds = args.number("rounds", 7, 1, 1000, "rounds");
  args.done();
  if (!set_up()) {
    std::fprintf(stderr, "could not make the data in %s\n", g_dir.c_str());
    return 1;
  }
  std::string kept_path;
  try {
    g_hash = vcstore::store_content_file(g_kept, g_source).hash;
    kept_path = vcstore::content_path(g_kept, g_hash);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not store the content: %s\n", e.what());
    return 1;
  }
  const std::string copy = g_store + "/contents/copy.bin";
  bench::Rounds r;
  r.add("store", [] { return mib_per_second(store_once); });
  r.add("sha256sum",
        [] { return mib_per_second([] { return run("sha256sum", {g_source}, "/dev/null") == 0; }); });
  r.add("sha256sum+cp", [&] {
    return mib_per_second([&] {
      const bool ok =
          run("sha256sum", {g_source}, "/dev/null") == 0 && run("cp", {g_source, copy}, "/dev/null") == 0;
      std::remove(copy.c_str());
      return ok;
    });
  });
  r.add("read", [] { return mib_per_second(read_once); });
  r.add("openssl", [&] {
    return mib_per_second([&] { return run("openssl", {"dgst", "-sha256", kept_path}, "/dev/null") == 0; });
  });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  if (!ok) return 1;
  for (const char* side : {"store", "sha256sum", "sha256sum+cp", "read", "openssl"})
    std::printf("%-13s %s MiB/s\n", side, bench::describe(r.spread(side), "%.0f").c_str());
  std::printf("%zu bytes, ours over theirs round by round:\n", k_size);
  std::printf("  store / sha256sum           %s\n", bench::describe(r.ratio("store", "sha256sum")).c_str());
  std::printf("  store / sha256sum + cp      %s\n",
              bench::describe(r.ratio("store", "sha256sum+cp")).c_str());
  std::printf("  read_content / openssl dgst %s\n", bench::describe(r.ratio("read", "openssl")).c_str());
  return 0;
}
