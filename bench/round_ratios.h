// Ratios of benchmarks run in interleaved rounds: with random interleaving every round runs one repetition of
// each benchmark, in random order. Each repetition records its figure here, and two benchmarks are compared
// round by round, so that a change in the machine's load weighs on both sides of a ratio alike. The median of
// the rounds' ratios is the figure; the lowest and the highest show its spread.
#ifndef BENCH_ROUND_RATIOS_H
#define BENCH_ROUND_RATIOS_H

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RoundRatios {
 public:
  struct Ratio {
    std::size_t rounds = 0;  // 0 when either side has no figure
    double median = 0;
    double low = 0;
    double high = 0;
  };

  // The figure of the next repetition of `name`.
  void add(const std::string& name, double figure) { figures_[name].push_back(figure); }

  const std::vector<double>& figures(const std::string& name) { return figures_[name]; }

  // ours / peer of each round both ran in.
  Ratio ratio(const std::string& ours, const std::string& peer) {
    const std::vector<double>& a = figures_[ours];
    const std::vector<double>& b = figures_[peer];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (b[i] != 0) ratios.push_back(a[i] / b[i]);
    }
    return summary(ratios);
  }

  // The median, lowest and highest of `values`.
  static Ratio summary(std::vector<double> values) {
    Ratio r;
    if (values.empty()) return r;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    r.rounds = n;
    r.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    r.low = values.front();
    r.high = values.back();
    return r;
  }

 private:
  std::map<std::string, std::vector<double>> figures_;
};

}  // namespace bench

#endif  // BENCH_ROUND_RATIOS_H
