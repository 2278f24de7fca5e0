// Speed of a compressed upload: a POST whose multipart body carries a 64 MiB gzip file part, parsed by the
// web library's CGI input into its uncompressed temporary file, against `gunzip -c` of the same gzip bytes
// into a file of the same folder. Both are measured in one run, in random order; the ratio of the medians
// (gzip bytes per second, ours over gunzip's) is printed at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "bench/bench_medians.h"

namespace {

constexpr size_t k_gzip_size = 64u << 20;
const std::string k_boundary = "------------------------bench0123456789abcd";

std::string g_dir;        // scratch folder of the run
std::string g_gzip_path;  // the gzip bytes alone
std::string g_body_path;  // the multipart body around them
size_t g_body_size = 0;
size_t g_gzip_bytes = 0;

// Text-like content that compresses to about a third: words drawn from a small vocabulary with numbers.
bool make_gzip(const std::string& path) {
  gzFile out = gzopen(path.c_str(), "wb6");
  if (out == nullptr) return false;
  std::mt19937 rng(12345);
  static const char* const words[] = {"element",  "version", "branch",   "checkout", "label",      "merge",
                                      "activity", "stream",  "baseline", "view",     "repository", "config"};
  std::string chunk;
  while (gzoffset(out) < static_cast<z_off_t>(k_gzip_size)) {
    chunk.clear();
    for (int i = 0; i < 4096; ++i) {
      chunk += words[rng() % 12];
      chunk += ' ';
      chunk += std::to_string(rng() % 100000);
      chunk += (i % 9 == 8) ? '\n' : ' ';
    }
    if (gzwrite(out, chunk.data(), static_cast<unsigned>(chunk.size())) <= 0) return false;
  }
  return gzclose(out) == Z_OK;
}

bool set_up() {
  g_dir = bench::make_scratch_dir("cgi_bench_");
  if (g_dir.empty()) return false;
  setenv("TMPDIR", g_dir.c_str(), 1);  // upload files go beside the inputs
  g_gzip_path = g_dir + "/data.gz";
  g_body_path = g_dir + "/body";
  if (!make_gzip(g_gzip_path)) return false;
  std::ifstream gz(g_gzip_path, std::ios::binary);
  std::ofstream body(g_body_path, std::ios::binary);
  body << "--" << k_boundary << "\r\n"
       << "Content-Disposition: form-data; name=\"rpc\"\r\n\r\nupload\r\n"
       << "--" << k_boundary << "\r\n"
       << "Content-Disposition: form-data; name=\"file\"; filename=\"data.gz\"\r\n"
       << "Content-Type: application/x-gzip\r\n\r\n"
       << gz.rdbuf() << "\r\n--" << k_boundary << "--\r\n";
  body.close();
  std::ifstream sized(g_body_path, std::ios::binary | std::ios::ate);
  g_body_size = static_cast<size_t>(sized.tellg());
  std::ifstream gz_sized(g_gzip_path, std::ios::binary | std::ios::ate);
  g_gzip_bytes = static_cast<size_t>(gz_sized.tellg());
  return g_body_size > g_gzip_bytes;
}

void BM_ParseGzipPart_wqweb(benchmark::State& state) {
  const WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                           {"CONTENT_TYPE", "multipart/form-data; boundary=" + k_boundary},
                           {"CONTENT_LENGTH", std::to_string(g_body_size)}};
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(g_body_path, std::ios::binary);
    WCM_MemPool pool;
    cgi_entry* entries = nullptr;
    if (parse_cgi_input(in, vars, &entries, pool) != 1 || entries == nullptr || entries->next == nullptr) {
      state.SkipWithError("parse failed");
      break;
    }
    std::remove(entries->next->value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_gzip_bytes));
}

void BM_GunzipC(benchmark::State& state) {
  const std::string out = g_dir + "/gunzip.out";
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::freopen(out.c_str(), "wb", stdout);
      if (f == nullptr) _exit(127);
      execlp("gunzip", "gunzip", "-c", g_gzip_path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gunzip failed");
      break;
    }
    std::remove(out.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_gzip_bytes));
}

BENCHMARK(BM_ParseGzipPart_wqweb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GunzipC)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv, "cgi_gzip_upload_bench",
                                "parses a 64 MiB gzip file part with the web library against gunzip -c");
  if (!set_up()) {
    std::fprintf(stderr, "could not make the gzip data in %s\n", g_dir.c_str());
    return 1;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());

  const double ours = reporter.rates["BM_ParseGzipPart_wqweb/"];
  const double theirs = reporter.rates["BM_GunzipC/"];
  if (ours > 0 && theirs > 0) {
    std::printf("\n%zu gzip bytes (medians): wqweb %.1f MiB/s, gunzip -c %.1f MiB/s, ratio %.2f\n",
                g_gzip_bytes, ours / (1 << 20), theirs / (1 << 20), ours / theirs);
  }
  return 0;
}
