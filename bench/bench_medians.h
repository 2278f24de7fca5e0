// What the side-by-side benchmarks share: repetitions run interleaved in random order with only their
// aggregates reported, a reporter that keeps the median figures of every benchmark for the ratios, and the
// scratch folder a run keeps its files in.
#ifndef BENCH_BENCH_MEDIANS_H
#define BENCH_BENCH_MEDIANS_H

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_args.h"

namespace bench {

// Keys are "<function>/<arguments>" ("BM_dd/" for a benchmark without arguments). A benchmark run with
// repetitions is kept by its median; one run without repetitions by that run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool figure =
          r.aggregate_name == "median" || (r.run_type == Run::RT_Iteration && r.repetitions <= 1);
      if (r.error_occurred || !figure) continue;
      const std::string key = r.run_name.function_name + "/" + r.run_name.args;
      medians[key] = r.GetAdjustedRealTime();
      for (const char* counter : {"bytes_per_second", "items_per_second"}) {
        auto it = r.counters.find(counter);
        if (it != r.counters.end()) rates[key] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;  // real time in the benchmark's unit
  std::map<std::string, double> rates;    // bytes or items per second, where the benchmark counts them
};

// benchmark::Initialize with random interleaving and aggregate-only reports switched on, over the arguments
// Args::done() left to the library (the program's name first); an argument the library does not know either
// ends the program with status 2.
inline void initialize_interleaved(std::vector<char*> args) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, aggregates});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) std::exit(2);
}

// The same for a bench whose only options are the library's.
inline void initialize_interleaved(int argc, char** argv, const char* program, const char* summary) {
  Args options(argc, argv, program, summary);
  options.pass_benchmark_flags();
  initialize_interleaved(options.done());
}

// A new folder "<prefix>XXXXXX" under $TMPDIR (/tmp when unset); empty when it cannot be made.
inline std::string make_scratch_dir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return std::string();
  return buf.data();
}

// Removes a scratch folder and everything below it, read-only folders included; false when some of it stays.
inline bool remove_scratch_dir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code perm_ec;
    if (it->is_directory(perm_ec))
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, perm_ec);
  }
  ec.clear();
  fs::remove_all(dir, ec);
  return !ec;
}

}  // namespace bench

#endif  // BENCH_BENCH_MEDIANS_H
