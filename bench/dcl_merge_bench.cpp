// A text merge session against the outside merge tools on seeded 3-way cases of 100k lines: "few changes"
// (about 1% of the lines changed, inserted or deleted by each side) and "many changes" (about 15% a side),
// each side at places of its own. Rounds run every side once, in turn; the run prints the median of ours
// over theirs, round by round, with its spread.
//
// In process, on the few-changes case: the session (both walks of the engine, every block list, the merge
// choices) and the merged text built from the merge object, against `git merge-file -p` and `diff3 -m`
// writing theirs to /dev/null (target: at most twice git merge-file's time).
//
// Whole process, on both cases: this program started again as a merge tool (`--merge <base> <side 1>
// <side 2>`: one session, the merged text to standard output, sent to /dev/null), against `git merge-file
// -p`: the peak resident memory of each process and its time from start to end (targets on the many-changes
// case: at most 1.2 times git's memory, at most its time).
//
// Options: --rounds=N (7); --cases=<folder> writes the two cases' files there ("few.v0" ... "many.v2") and
// ends, for profiling the merge tool on them.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "lib/mgrs/compare_merge/dcl_session_test_support.h"
#include "lib/mgrs/compare_merge/dcl_session_text.h"
#include "lib/mgrs/compare_merge/dcl_status.h"

extern char** environ;

namespace {

constexpr int k_lines = 100000;

std::string text_line(std::mt19937& rng) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "  result_%u = apply(entry_%u, %u);\n",
                static_cast<unsigned>(rng() % 1000000), static_cast<unsigned>(rng() % 100000),
                static_cast<unsigned>(rng() % 1000));
  return rng() % 20 == 0 ? std::string("}\n") : std::string(buf);
}

// Base, side 1 and side 2 of a case in `dir`. Side 1 edits lines in its slots (index modulo 10 below
// `slots`), side 2 in slots shifted by five: never the same place. In a slot a line is changed, gets a line
// inserted after it or is deleted, each with the chance 1 in `one_in`, so that about 3 * slots / 10 /
// one_in of the lines change per side.
std::vector<std::string> make_case(const std::string& dir, const std::string& name, int slots,
                                   unsigned one_in) {
  std::mt19937 rng(20261214u);
  std::vector<std::string> base;
  for (int i = 0; i < k_lines; ++i) base.push_back(text_line(rng));
  std::string texts[3];
  for (const std::string& l : base) texts[0] += l;
  for (int side = 1; side <= 2; ++side) {
    for (int i = 0; i < k_lines; ++i) {
      const bool mine = (i + (side == 1 ? 0 : 5)) % 10 < slots;
      const unsigned roll = mine ? rng() % one_in : 99;
      if (roll == 0) {
        texts[side] += text_line(rng);
      } else if (roll == 1) {
        texts[side] += base[static_cast<std::size_t>(i)] + text_line(rng);
      } else if (roll != 2) {
        texts[side] += base[static_cast<std::size_t>(i)];
      }
    }
  }
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(dir + "/" + name + ".v" + std::to_string(i));
    std::ofstream(paths.back(), std::ios::binary) << texts[i];
  }
  return paths;
}

bool session_merge(const std::vector<std::string>& paths, std::string* text, int* decisions) {
  DCL_Status status;
  DCL_SessionText session;
  if (!session.run(status, paths, 1, 0, 0, "MergeTool")) return false;
  *text = dcl_test::merged_text(session.merge_obj(), decisions);
  return true;
}

// The merge tool of the whole-process case: the merged text written block by block, as merged_text
// gathers it.
int merge_tool(const std::vector<std::string>& paths) {
  DCL_Status status;
  DCL_SessionText session;
  if (!session.run(status, paths, 1, 0, 0, "MergeTool")) return 2;
  DCL_MergeObj* merge = session.merge_obj();
  bool written = true;
  auto put = [&](const DCL_Block* b) {
    if (b->source() == nullptr) return;
    const std::string& text = b->source()->text();
    written = written && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  };
  for (DCL_Block* b = merge->block_cursor(DCL_CURSOR_FIRST, 0); b != nullptr;
       b = merge->block_cursor(DCL_CURSOR_NEXT, 0)) {
    if (b->type() == DCL_COMMON) {
      put(b);
    } else if (DCL_MergeBlock* m = dynamic_cast<DCL_MergeBlock*>(b)) {
      if (!m->needs_decision()) put(m->contributor(m->chosen()));
    }
  }
  return written && std::fflush(stdout) == 0 ? 0 : 2;
}

struct ProcessRun {
  double seconds = -1;
  double peak_mib = -1;
};

// Runs the program with standard output to /dev/null: its time and peak resident memory.
ProcessRun run_tool(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return run;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  run.seconds = took.count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

std::string self_path() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

double milliseconds_of(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--merge") == 0) return merge_tool({argv[2], argv[3], argv[4]});
  bench::Args args(
      argc, argv, "dcl_merge_bench",
      "merges 100k-line 3-way cases in process and as a process, against git merge-file and diff3");
  const std::string cases =
      args.text("cases", "", "writes the cases' files into this folder, and nothing else");
  const int rounds = static_cast<int>(args.number("rounds", 7, 1, 1000, "rounds"));
  args.done();
  if (!cases.empty()) {
    make_case(cases, "few", 1, 30);
    make_case(cases, "many", 3, 6);
    return 0;
  }
  const std::string dir = bench::make_scratch_dir("dcl_merge_bench.");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::vector<std::string> few = make_case(dir, "few", 1, 30);
  const std::vector<std::string> many = make_case(dir, "many", 3, 6);
  const std::string self = self_path();

  bench::Rounds in_process;
  std::size_t merged_bytes = 0;
  int decisions = 0;
  in_process.add("session", [&] {
    return milliseconds_of([&] {
      std::string text;
      const bool ok = session_merge(few, &text, &decisions);
      merged_bytes = text.size();
      return ok;
    });
  });
  in_process.add("git", [&] {
    return milliseconds_of([&] {
      return run_tool({"git", "merge-file", "-p", few[1], few[0], few[2]}).seconds >= 0;
    });
  });
  in_process.add("diff3", [&] {
    return milliseconds_of([&] { return run_tool({"diff3", "-m", few[1], few[0], few[2]}).seconds >= 0; });
  });

  // Whole processes: time in milliseconds and peak memory in MiB of each side, kept per round.
  struct Whole {
    const char* name;
    const std::vector<std::string>* paths;
    std::vector<double> ours_ms, ours_mib, git_ms, git_mib;
  };
  Whole wholes[2] = {{"few changes", &few, {}, {}, {}, {}}, {"many changes", &many, {}, {}, {}, {}}};
  bench::Rounds whole;
  for (Whole& w : wholes) {
    whole.add(std::string("ours, ") + w.name, [&w, &self] {
      const ProcessRun r = run_tool({self, "--merge", (*w.paths)[0], (*w.paths)[1], (*w.paths)[2]});
      w.ours_ms.push_back(r.seconds * 1000);
      w.ours_mib.push_back(r.peak_mib);
      return r.seconds;
    });
    whole.add(std::string("git, ") + w.name, [&w] {
      const ProcessRun r = run_tool({"git", "merge-file", "-p", (*w.paths)[1], (*w.paths)[0], (*w.paths)[2]});
      w.git_ms.push_back(r.seconds * 1000);
      w.git_mib.push_back(r.peak_mib);
      return r.seconds;
    });
  }

  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = in_process.run(rounds) && whole.run(rounds);
  std::printf("after: %s\n", bench::machine_load().c_str());
  bench::remove_scratch_dir(dir);
  if (!ok) return 1;

  std::printf("\nIn process, 100k lines, few changes (merged %zu bytes, %d decisions):\n", merged_bytes,
              decisions);
  std::printf("  session %s ms\n", bench::describe(in_process.spread("session"), "%.1f").c_str());
  std::printf("  git merge-file %s ms\n", bench::describe(in_process.spread("git"), "%.1f").c_str());
  std::printf("  diff3 %s ms\n", bench::describe(in_process.spread("diff3"), "%.1f").c_str());
  std::printf("  session / git merge-file %s (target at most 2.00)\n",
              bench::describe(in_process.ratio("session", "git")).c_str());
  std::printf("  session / diff3 %s\n", bench::describe(in_process.ratio("session", "diff3")).c_str());

  for (int i = 0; i < 2; ++i) {
    const Whole& w = wholes[i];
    std::vector<double> memory, time;
    for (std::size_t r = 0; r < w.ours_ms.size() && r < w.git_ms.size(); ++r) {
      memory.push_back(w.ours_mib[r] / w.git_mib[r]);
      time.push_back(w.ours_ms[r] / w.git_ms[r]);
    }
    std::printf("\nWhole process, 100k lines, %s:\n", w.name);
    std::printf("  ours: peak %s MiB, time %s ms\n",
                bench::describe(bench::spread_of(w.ours_mib), "%.1f").c_str(),
                bench::describe(bench::spread_of(w.ours_ms), "%.0f").c_str());
    std::printf("  git merge-file: peak %s MiB, time %s ms\n",
                bench::describe(bench::spread_of(w.git_mib), "%.1f").c_str(),
                bench::describe(bench::spread_of(w.git_ms), "%.0f").c_str());
    std::printf("  ours / git merge-file: memory %s%s\n", bench::describe(bench::spread_of(memory)).c_str(),
                i == 1 ? " (target at most 1.20)" : "");
    std::printf("  ours / git merge-file: time %s%s\n", bench::describe(bench::spread_of(time)).c_str(),
                i == 1 ? " (target at most 1.00)" : "");
  }
  return 0;
}
