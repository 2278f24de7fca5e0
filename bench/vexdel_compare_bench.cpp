// The line-comparison engine against GNU diff on the same pairs of files: compare plus the whole walk
// (every region, and the text of every line outside the unchanged regions, as diff prints them) against
// `diff` writing its normal output to /dev/null. Seeded pairs of 100k and 1M lines with about 1% of the
// lines changed carry the target (at most twice diff's time); two 20k-line worst cases, few distinct lines
// and unrelated files, are reported without one. Repetitions run interleaved in random order and are
// compared by their medians; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_medians.h"
#include "lib/mgrs/text_file_delta/vexdel_session.h"

// Four generated file pairs are each compared in two ways, by an in-process session and by a
// spawned diff, and wall times are gathered. The benchmark argument is an index into the case
// table: it selects the generator, the seed, the file names and the label. Both benchmark
// functions get their paths from one cache, so they read the same files, and generation stays
// outside the timed loops. The scratch folder has to exist before any benchmark runs, and main
// joins the two sides by case index once all have finished.
extern char** environ;

namespace {

struct PairCase {
  const char* name;
  int lines;
  // Affects only the suffix of the summary line; a missed target leaves the exit status at 0.
  bool target;
};

// Order matters: pair_files treats indexes 2 and 3 specially, and DenseRange(0, 3) and the loop in
// main assume four entries.
const PairCase cases[] = {
    {"100k lines, 1% changed", 100000, true},
    {"1M lines, 1% changed", 1000000, true},
    {"20k lines, few distinct lines", 20000, false},
    {"20k lines, unrelated files", 20000, false},
};

std::string g_dir;

// Every call draws five numbers from the generator, even when it returns a brace or a blank line,
// so the sequence behind a pair depends only on the seed and the number of calls.
std::string source_line(std::mt19937& rng) {
  static const char* const shapes[] = {
      "    value_%u = compute(item_%u, %u);\n", "  if (count_%u > limit_%u) return error_%u;\n",
      "// note %u about step %u of %u\n", "    std::string name_%u = prefix_%u + suffix(%u);\n"};
  // The moduli below cap the numbers at 6, 5 and 3 digits, which keeps every shape well under 128
  // bytes.
  char buf[128];
  unsigned a = rng(), b = rng() % 100000, c = rng() % 1000;
  std::snprintf(buf, sizeof buf, shapes[rng() % 4], a % 1000000, b, c);
  // A few repeated lines, as source code has them.
  switch (rng() % 16) {
    // Two of sixteen outcomes are fixed lines, so about one line in eight repeats; these are
    // nearly all that the unrelated files have in common.
    case 0: return "}\n";
    case 1: return "\n";
    default: return buf;
  }
}

void write_file(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l;
}

// Makes the pair of case `index` once; answers the two paths.
std::pair<std::string, std::string> pair_files(int index) {
  // Kept for the whole process, so repetitions and the other benchmark reuse the files instead of
  // writing them again.
  static std::map<int, std::pair<std::string, std::string>> made;
  auto it = made.find(index);
  if (it != made.end()) return it->second;
  const PairCase& c = cases[index];
  std::mt19937 rng(20261214u + static_cast<unsigned>(index));
  std::vector<std::string> base, other;
  if (index == 2) {
    static const char* const few[] = {"a\n", "b\n", "{\n", "}\n", "\n"};
    for (int i = 0; i < c.lines; ++i) base.push_back(few[rng() % 5]);
    for (int i = 0; i < c.lines; ++i) other.push_back(few[rng() % 5]);
  } else if (index == 3) {
    for (int i = 0; i < c.lines; ++i) base.push_back(source_line(rng));
    for (int i = 0; i < c.lines; ++i) other.push_back(source_line(rng));
  } else {
    for (int i = 0; i < c.lines; ++i) base.push_back(source_line(rng));
    // About 1% of the lines changed, inserted or deleted, spread over the file.
    for (const std::string& line : base) {
      // Rolls 0, 1 and 2 replace a line, insert one after it and drop it, 3 chances in 300. For
      // 100,000 lines that is about 333 of each, and the two files stay nearly equal in length.
      unsigned roll = rng() % 300;
      if (roll == 0) {
        other.push_back(source_line(rng));
      } else if (roll == 1) {
        other.push_back(line);
        other.push_back(source_line(rng));
      } else if (roll != 2) {
        other.push_back(line);
      }
    }
  }
  std::string a = g_dir + "/base" + std::to_string(index), b = g_dir + "/other" + std::to_string(index);
  write_file(a, base);
  write_file(b, other);
  return made[index] = {a, b};
}

bool compare_and_walk(const std::string& a, const std::string& b, std::int64_t* regions) {
  const char* names[] = {a.c_str(), b.c_str()};
  vexdel_session* s = nullptr;
  if (vexdel_session_open(2, names, &s) != 0) return false;
  vexdel_session_set_operation(s, 1, "compare");
  int identical = 0;
  bool ok = vexdel_session_compare(s, &identical) == 0;
  std::int64_t head = 0, tail = 0, count = 0;
  vexdel_session_rewind(s, &head, &tail);
  for (int done = 0; ok;) {
    vexdel_region r;
    if (vexdel_session_next_region(s, &done, &r) != 0) ok = false;
    // Tested before the region is counted or read, so the call that reports the end adds nothing.
    if (!ok || done) break;
    ++count;
    if (r.kind == VEXDEL_UNCHANGED) continue;
    // Bounds are inclusive: 5 to 7 reads three lines. The kind test skips the base side of
    // insertions, as the next loop skips the other side of deletions; a changed region reads both.
    for (std::int64_t n = r.base_first;
         n <= r.base_last && r.kind != VEXDEL_INSERTED && r.kind != VEXDEL_INSERT_MOVED; ++n)
      benchmark::DoNotOptimize(vexdel_session_get_line(s, 0, n));
    for (std::int64_t n = r.other_first;
         n <= r.other_last && r.kind != VEXDEL_DELETED && r.kind != VEXDEL_DELETE_MOVED; ++n)
      benchmark::DoNotOptimize(vexdel_session_get_line(s, 1, n));
  }
  vexdel_session_close(s);
  *regions = count;
  return ok;
}

bool gnu_diff(const std::string& a, const std::string& b) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"diff", a.c_str(), b.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "diff", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // diff exits with 0 for equal files, 1 for differing ones and 2 or more on trouble, so 1 is the
  // normal result here.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void BM_vexdel(benchmark::State& state) {
  auto files = pair_files(static_cast<int>(state.range(0)));
  std::int64_t regions = 0;
  for (auto _ : state) {
    if (!compare_and_walk(files.first, files.second, &regions)) {
      state.SkipWithError("comparison failed");
      break;
    }
  }
  // Each iteration overwrites the count, so this is the last walk's figure and not a sum.
  state.counters["regions"] = static_cast<double>(regions);
  state.SetLabel(cases[state.range(0)].name);
}

void BM_gnu_diff(benchmark::State& state) {
  auto files = pair_files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!gnu_diff(files.first, files.second)) {
      state.SkipWithError("diff failed");
      break;
    }
  }
  state.SetLabel(cases[state.range(0)].name);
}

// Wall time is needed for a fair comparison, because diff's work is done in a child process and
// would be missing from this process's CPU time.
BENCHMARK(BM_vexdel)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_gnu_diff)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv, "vexdel_compare_bench",
                                "the line-comparison engine against GNU diff on the same files");
  g_dir = bench::make_scratch_dir("vexdel_bench.");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::remove_scratch_dir(g_dir);

  std::printf("\nCores: %u\n", std::thread::hardware_concurrency());
  for (int index = 0; index < 4; ++index) {
    auto ours = reporter.medians.find("BM_vexdel/" + std::to_string(index));
    auto theirs = reporter.medians.find("BM_gnu_diff/" + std::to_string(index));
    // A case lacking either median is left out of the summary.
    if (ours == reporter.medians.end() || theirs == reporter.medians.end()) continue;
    // Below 1 means vexdel was faster; 150 ms against 100 ms gives 1.50, which meets the target.
    double ratio = ours->second / theirs->second;
    std::printf("%-32s (medians): vexdel %.1f ms, GNU diff %.1f ms, ratio %.2f%s\n", cases[index].name,
                ours->second, theirs->second, ratio,
                cases[index].target ? (ratio <= 2.0 ? " (target 2.00 met)" : " (target 2.00 MISSED)")
                                    : " (no target)");
  }
  return 0;
}
