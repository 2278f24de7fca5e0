// Rounds of a side-by-side figure. Each round measures every side once, the side that starts turning from
// round to round, so that a change in the machine's load falls on all sides alike. A figure compares two
// sides round by round (the ratio of their measures in the same round); the run prints the median of those
// ratios and their spread: the lowest and highest, and the middle half (first to third quartile).
#ifndef BENCH_INTERLEAVED_ROUNDS_H
#define BENCH_INTERLEAVED_ROUNDS_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The seconds `body` takes, or -1 when it reports a failure (returns false).
template <class Body>
double seconds_of(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  if (!body()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of some values, with their spread.
struct Spread {
  double median = 0, low = 0, high = 0, q1 = 0, q3 = 0;
  std::size_t count = 0;
};

inline Spread spread_of(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // Linear interpolation between the closest ranks.
  auto at = [&](double q) {
    const double rank = q * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(rank);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
  };
  s.median = at(0.5);
  s.low = values.front();
  s.high = values.back();
  s.q1 = at(0.25);
  s.q3 = at(0.75);
  return s;
}

// "1.05 (middle half 1.02-1.08, lowest 0.98, highest 1.12, 15 rounds)"
inline std::string describe(const Spread& s, const char* number_format = "%.2f") {
  auto num = [&](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, number_format, v);
    return std::string(buf);
  };
  return num(s.median) + " (middle half " + num(s.q1) + "-" + num(s.q3) + ", lowest " + num(s.low) +
         ", highest " + num(s.high) + ", " + std::to_string(s.count) + " rounds)";
}

class Rounds {
 public:
  // A side measures one sample per call (seconds, bytes, calls per second: the caller's unit); a negative
  // measure is a failure that ends the run.
  void add(const std::string& name, std::function<double()> measure) {
    sides_.push_back(Side{name, std::move(measure), {}});
  }

  // Runs `rounds` rounds; false, after a message, when a side failed.
  bool run(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t k = 0; k < sides_.size(); ++k) {
        Side& side = sides_[(static_cast<std::size_t>(r) + k) % sides_.size()];
        const double value = side.measure();
        if (value < 0) {
          std::fprintf(stderr, "%s failed in round %d\n", side.name.c_str(), r + 1);
          return false;
        }
        side.values.push_back(value);
      }
    }
    return true;
  }

  const std::vector<double>& values(const std::string& name) const { return find(name).values; }
  Spread spread(const std::string& name) const { return spread_of(values(name)); }

  // Round by round, a's measure over b's.
  Spread ratio(const std::string& a, const std::string& b) const {
    const std::vector<double>& x = values(a);
    const std::vector<double>& y = values(b);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
      if (y[i] > 0) ratios.push_back(x[i] / y[i]);
    return spread_of(ratios);
  }

 private:
  struct Side {
    std::string name;
    std::function<double()> measure;
    std::vector<double> values;
  };
  const Side& find(const std::string& name) const {
    for (const Side& s : sides_)
      if (s.name == name) return s;
    std::fprintf(stderr, "no side %s\n", name.c_str());
    std::abort();
  }
  std::vector<Side> sides_;
};

// The machine the figures were taken on: its cores and the load averages, from /proc/loadavg.
inline std::string machine_load() {
  std::string text = "cores " + std::to_string(std::thread::hardware_concurrency()) + ", load average ";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buf[128] = {0};
    if (std::fgets(buf, sizeof buf, f) != nullptr) {
      buf[std::strcspn(buf, "\n")] = '\0';
      text += buf;
    }
    std::fclose(f);
  }
  return text;
}

}  // namespace bench

#endif  // BENCH_INTERLEAVED_ROUNDS_H
