// Speed of the web library's Sha256 on a 1 GiB file read from the page cache, in interleaved rounds against
// `sha256sum` of the same file, with `openssl dgst -sha256` beside them for reference. Each figure is the
// median over the rounds of ours over theirs in bytes per second (above 1: ours is faster), with its spread,
// and the load average before and after. Every side's digest is checked against the others'.
// Options: --rounds=N (7), --mib=N (1024).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/sha256.h"
#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"

namespace {

std::string g_file;
size_t g_size = 0;
std::string g_expected;  // the hex digest every side must give

bool make_file(const std::string& path, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::mt19937_64 random(57);
  std::vector<uint64_t> chunk(1 << 17);
  bool ok = true;
  for (size_t written = 0; ok && written < size; written += chunk.size() * sizeof(uint64_t)) {
    for (uint64_t& word : chunk) word = random();
    ok = write(fd, chunk.data(), chunk.size() * 8) == static_cast<ssize_t>(chunk.size() * 8);
  }
  return close(fd) == 0 && ok;
}

// The hex digest of the file through Sha256, read in pieces of 1 MiB.
std::string ours() {
  const int fd = open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::vector<char> buffer(1 << 20);
  Sha256 hash;
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
    hash.update(buffer.data(), static_cast<size_t>(n));
  close(fd);
  Sha256::Digest digest;
  hash.finish(digest);
  return digest.to_hex();
}

// The first word a program writes for the file (its hex digest), or "" when it fails.
std::string theirs(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " '" + g_file + "'").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
    if (pclose(pipe) != 0) return std::string();
  }
  // sha256sum: "<hex>  <name>"; openssl: "SHA2-256(<name>)= <hex>".
  const size_t equals = out.rfind("= ");
  std::string hex = equals != std::string::npos ? out.substr(equals + 2) : out.substr(0, out.find(' '));
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
  return hex;
}

// MiB per second of one run, or -1 when its digest is wrong.
double mib_per_second(const std::function<std::string()>& digest) {
  const auto start = std::chrono::steady_clock::now();
  const std::string hex = digest();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (hex != g_expected) {
    std::fprintf(stderr, "digest %s, expected %s\n", hex.c_str(), g_expected.c_str());
    return -1;
  }
  return static_cast<double>(g_size) / (1 << 20) / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "sha256_bench", "the web library's SHA-256 of a file against sha256sum");
  const long mib = args.number("mib", 1024, 1, 65536, "size of the file in MiB");
  const long rounds = args.number("rounds", 7, 1, 1000, "rounds");
  args.done();
  g_size = static_cast<size_t>(mib) << 20;
  const std::string dir = bench::make_scratch_dir("sha256_bench_");
  g_file = dir + "/data.bin";
  if (dir.empty() || !make_file(g_file, g_size)) {
    std::fprintf(stderr, "could not make the data in %s\n", dir.c_str());
    return 1;
  }
  // Into the page cache before the first round, and the digest all sides must agree on.
  g_expected = theirs("sha256sum");
  bench::Rounds r;
  r.add("Sha256", [] { return mib_per_second(ours); });
  r.add("sha256sum", [] { return mib_per_second([] { return theirs("sha256sum"); }); });
  r.add("openssl", [] { return mib_per_second([] { return theirs("openssl dgst -sha256"); }); });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = !g_expected.empty() && r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  bench::remove_scratch_dir(dir);
  if (!ok) return 1;
  for (const char* side : {"Sha256", "sha256sum", "openssl"})
    std::printf("%-10s %s MiB/s\n", side, bench::describe(r.spread(side), "%.0f").c_str());
  std::printf("%zu bytes, ours over theirs round by round (target for sha256sum: 1.0 or more):\n", g_size);
  std::printf("  Sha256 / sha256sum            %s\n",
              bench::describe(r.ratio("Sha256", "sha256sum")).c_str());
  std::printf("  Sha256 / openssl dgst -sha256 %s\n", bench::describe(r.ratio("Sha256", "openssl")).c_str());
  return 0;
}
