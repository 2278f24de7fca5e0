// What the side-by-side benchmarks share: repetitions run interleaved in random order with only their
// aggregates reported, and a reporter that keeps the median real time of every benchmark for the ratios.
#ifndef BENCH_BENCH_MEDIANS_H
#define BENCH_BENCH_MEDIANS_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Keys are "<function>/<arguments>" ("BM_dd/" for a benchmark without arguments).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.aggregate_name == "median") {
        medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// benchmark::Initialize with random interleaving and aggregate-only reports switched on.
inline void initialize_interleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, aggregates});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
}

}  // namespace bench

#endif  // BENCH_BENCH_MEDIANS_H
