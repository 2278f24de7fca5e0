// A text merge session against the outside merge tools on the same seeded 3-way case: 100k lines with about
// 1% of the lines changed, inserted or deleted by each side at places of its own. Ours runs the session
// (both walks of the engine, every block list, the merge choices) and builds the merged text from the merge
// object; `git merge-file -p` and `diff3 -m` write theirs to /dev/null. Repetitions run interleaved and are
// compared by their medians; the ratios are printed at the end (target: at most twice git merge-file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_medians.h"
#include "lib/mgrs/compare_merge/dcl_session_test_support.h"
#include "lib/mgrs/compare_merge/dcl_session_text.h"
#include "lib/mgrs/compare_merge/dcl_status.h"

extern char** environ;

namespace {

constexpr int k_lines = 100000;

std::string g_dir;
std::vector<std::string> g_paths;  // base, side 1, side 2

std::string text_line(std::mt19937& rng) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "  result_%u = apply(entry_%u, %u);\n",
                static_cast<unsigned>(rng() % 1000000), static_cast<unsigned>(rng() % 100000),
                static_cast<unsigned>(rng() % 1000));
  return rng() % 20 == 0 ? std::string("}\n") : std::string(buf);
}

void make_case() {
  std::mt19937 rng(20261214u);
  std::vector<std::string> base;
  for (int i = 0; i < k_lines; ++i) base.push_back(text_line(rng));
  std::string texts[3];
  for (const std::string& l : base) texts[0] += l;
  // Side 1 edits lines whose index is 0 modulo 10 in its slots, side 2 those 5 modulo 10: never the same
  // place.
  for (int side = 1; side <= 2; ++side) {
    for (int i = 0; i < k_lines; ++i) {
      const bool mine = i % 10 == (side == 1 ? 0 : 5);
      const unsigned roll = mine ? rng() % 30 : 99;
      if (roll == 0) {
        texts[side] += text_line(rng);
      } else if (roll == 1) {
        texts[side] += base[static_cast<std::size_t>(i)] + text_line(rng);
      } else if (roll != 2) {
        texts[side] += base[static_cast<std::size_t>(i)];
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    g_paths.push_back(g_dir + "/v" + std::to_string(i));
    std::ofstream(g_paths.back(), std::ios::binary) << texts[i];
  }
}

bool session_merge(std::size_t* merged_bytes, int* decisions) {
  DCL_Status status;
  DCL_SessionText session;
  if (!session.run(status, g_paths, 1, 0, 0, "MergeTool")) return false;
  const std::string text = dcl_test::merged_text(session.merge_obj(), decisions);
  *merged_bytes = text.size();
  return true;
}

bool run_tool(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void BM_session(benchmark::State& state) {
  std::size_t bytes = 0;
  int decisions = 0;
  for (auto _ : state) {
    if (!session_merge(&bytes, &decisions)) {
      state.SkipWithError("the session failed");
      break;
    }
  }
  state.counters["merged_bytes"] = static_cast<double>(bytes);
  state.counters["decisions"] = decisions;
}

void BM_git_merge_file(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_tool({"git", "merge-file", "-p", g_paths[1], g_paths[0], g_paths[2]})) {
      state.SkipWithError("git merge-file failed");
      break;
    }
  }
}

void BM_diff3(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_tool({"diff3", "-m", g_paths[1], g_paths[0], g_paths[2]})) {
      state.SkipWithError("diff3 failed");
      break;
    }
  }
}

BENCHMARK(BM_session)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_git_merge_file)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_diff3)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  g_dir = bench::make_scratch_dir("dcl_merge_bench.");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  make_case();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::remove_scratch_dir(g_dir);

  std::printf("\nCores: %u\n", std::thread::hardware_concurrency());
  const double ours = reporter.medians["BM_session/"];
  const double git = reporter.medians["BM_git_merge_file/"];
  const double diff3 = reporter.medians["BM_diff3/"];
  if (ours > 0 && git > 0 && diff3 > 0) {
    const double ratio = ours / git;
    std::printf(
        "100k lines, 1%% changed per side (medians): session %.1f ms, git merge-file %.1f ms, diff3 %.1f "
        "ms\n",
        ours, git, diff3);
    std::printf("ratio to git merge-file %.2f%s, ratio to diff3 %.2f\n", ratio,
                ratio <= 2.0 ? " (target 2.00 met)" : " (target 2.00 MISSED)", ours / diff3);
  }
  return 0;
}
