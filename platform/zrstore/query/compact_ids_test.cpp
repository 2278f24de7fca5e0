#include "platform/zrstore/query/compact_ids.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace zrstore {
namespace {

// Every stretch of each sequence reads back as it went in: ids in order and shuffled, across the blocks'
// edges, and the extremes of the type; ids in their order take a byte each, shuffled ones below a million
// three at most.
TEST(CompactIds, EveryStretchReadsBackAsItWentIn) {
  struct Case {
    const char* what;
    std::vector<long long> values;
    double most_bytes_a_value;
  };
  std::vector<long long> ascending;
  std::vector<long long> shuffled;
  for (long long i = 0; i < 1000; ++i) {
    ascending.push_back(1000 + i * 3);
    shuffled.push_back((i * 7919) % 1000003);
  }
  const Case cases[] = {
      {"none", {}, 0},
      {"one", {42}, 2},
      {"ids in their order", ascending, 1.1},
      {"ids in another order", shuffled, 3.1},
      {"the extremes", {LLONG_MIN, LLONG_MAX, 0, -1, LLONG_MAX, LLONG_MIN, 1}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactIds ids;
    for (long long value : c.values) ids.push_back(value);
    ids.shrink_to_fit();
    ASSERT_EQ(ids.size(), c.values.size());
    if (!c.values.empty()) {
      EXPECT_LE(static_cast<double>(ids.memory()),
                c.most_bytes_a_value * static_cast<double>(c.values.size()) + 64);
    }
    const size_t n = c.values.size();
    for (size_t first : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{129}, n / 2, n}) {
      for (size_t count : {size_t{0}, size_t{1}, size_t{128}, size_t{300}, n + 5}) {
        std::vector<long long> read;
        ids.read(first, count, read);
        const size_t from = std::min(first, n);
        const size_t to = std::min(n, from + count);
        EXPECT_EQ(read, std::vector<long long>(c.values.begin() + static_cast<long>(from),
                                               c.values.begin() + static_cast<long>(to)))
            << first << "+" << count;
      }
    }
    for (size_t i = 0; i < n; i += 97) EXPECT_EQ(ids.at(i), c.values[i]) << i;
  }
}

}  // namespace
}  // namespace zrstore
