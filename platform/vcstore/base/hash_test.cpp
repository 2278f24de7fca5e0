// Hash tables: insertion order, value slots, sets, removal during a scan, fixed-length keys.
#include "platform/vcstore/base/hash.h"

#include "platform/vcstore/base/imsg.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a whole scan and copies each key. The scan must have ended itself, hence the check for a
// null position.
std::vector<std::string> keys_in_order(hash_table_t table) {
  std::vector<std::string> keys;
  hash_scan_t scan = nullptr;
  const char* key;
  while (hash_str_next(table, &scan, &key, nullptr)) keys.push_back(key);
  EXPECT_EQ(scan, nullptr);
  return keys;
}

TEST(HashStr, ScansGiveInsertionOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> enter;
    std::vector<std::string> remove;
    std::vector<std::string> order;
  };
  // An empty enter list selects the generated case: k200 down to k1, an order that sorting would
  // not produce and far more keys than the 23 buckets asked for.
  const Case cases[] = {
      {"plain", {"-username", "-domain", "-unique", "a"}, {}, {"-username", "-domain", "-unique", "a"}},
      {"re-entering keeps the first place", {"b", "a", "b", "c"}, {}, {"b", "a", "c"}},
      {"removal and re-entry", {"x", "y", "z"}, {"x"}, {"y", "z"}},
      {"many keys", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hash_table_t table = hash_str_create(23, 4, 0);
    hash_set_order(table, 23, 4, 0);
    std::vector<std::string> enter = c.enter, order = c.order;
    if (enter.empty())
      for (int i = 200; i > 0; --i) enter.push_back("k" + std::to_string(i)), order.push_back(enter.back());
    // Accepts both 0 for a new key and 1 for a repeated one; only -1, a failed entry, stops the
    // test.
    for (const std::string& k : enter) ASSERT_GE(hash_str_enter(table, k.c_str(), nullptr, nullptr), 0);
    for (const std::string& k : c.remove) EXPECT_EQ(hash_str_free(table, k.c_str()), 1);
    EXPECT_EQ(keys_in_order(table), order);
    EXPECT_EQ(hash_str_count(table), order.size());
    hash_delete_ht(table);
  }
}

TEST(HashStr, SlotsHoldValuesAndSetsHoldNone) {
  hash_table_t table = hash_str_create(23, 16, 0);
  void* slot = nullptr;
  const char* stored = nullptr;
  EXPECT_EQ(hash_str_enter(table, "session", &stored, &slot), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(stored, "session");
  // A fresh slot must read as zeros over the full 16 bytes asked for, before the test writes its
  // own value.
  EXPECT_EQ(std::memcmp(slot, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  std::memcpy(slot, "0123456789abcdef", 16);
  void* again = nullptr;
  EXPECT_EQ(hash_str_enter(table, "session", nullptr, &again), 1);
  EXPECT_EQ(again, slot);
  // Many more keys than the requested 23 buckets make the index rehash, which must not move the
  // slot taken earlier.
  for (int i = 0; i < 1000; ++i) hash_str_enter(table, std::to_string(i).c_str(), nullptr, nullptr);
  void* looked = nullptr;
  ASSERT_EQ(hash_str_lookup(table, "session", nullptr, &looked), 1);
  EXPECT_EQ(looked, slot);  // slots stay put as the table grows
  EXPECT_EQ(std::memcmp(looked, "0123456789abcdef", 16), 0);
  EXPECT_EQ(hash_str_lookup(table, "absent", nullptr, &looked), 0);
  EXPECT_EQ(hash_str_free(table, "absent"), 0);
  hash_delete_ht(table);

  hash_table_t set = hash_str_create(10, 0, 1);
  // Starts as a non-null pointer, so the null seen afterwards proves that the call wrote it.
  void* none = &none;
  EXPECT_EQ(hash_str_enter(set, "checked-out.c", nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(hash_str_lookup(set, "checked-out.c", nullptr, nullptr), 1);
  hash_delete_ht(set);
}

// Removes one entry the scan has already given and one still ahead of it.
TEST(HashStr, EntriesRemovedDuringAScanAreSkippedSafely) {
  hash_table_t table = hash_str_create(23, 8, 0);
  for (const char* k : {"a", "b", "c", "d"}) hash_str_enter(table, k, nullptr, nullptr);
  hash_scan_t scan = nullptr;
  const char* key;
  std::vector<std::string> seen;
  while (hash_str_next(table, &scan, &key, nullptr)) {
    seen.push_back(key);
    if (seen.back() == "a") {
      // The scan now stands on "b". Both removals only mark their entries: "a" is behind, and "c"
      // is passed over when the scan gets there, which leaves a, b, d as seen.
      hash_str_free(table, "a");
      hash_str_free(table, "c");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "d"}));
  // The first scan swept the marked entries as it ended, so a new one finds just the two left.
  EXPECT_EQ(keys_in_order(table), (std::vector<std::string>{"b", "d"}));
  // A single step opens a scan and leaves it unfinished, giving hash_term_scan something to end.
  hash_str_next(table, &scan, &key, nullptr);
  hash_term_scan(&scan);
  EXPECT_EQ(scan, nullptr);
  hash_delete_ht(table);
}

// Looks at the first byte in memory and ignores the length, so keys differing elsewhere collide on
// purpose; same_low_byte applies the same rule, as the pair must agree.
uint64_t low_byte(const void* key, size_t) { return *static_cast<const unsigned char*>(key); }
int same_low_byte(const void* a, const void* b, size_t) {
  return *static_cast<const unsigned char*>(a) == *static_cast<const unsigned char*>(b);
}

TEST(HashFlen, FixedLengthKeysByBytesOrByFunctions) {
  hash_table_t lines = hash_flen_create(1023, 4 * 3 + 4, 1, 8);
  hash_set_dynamic(lines, 4);
  // The third value repeats the first, so four entries make three new ones and the repeat keeps
  // its first place.
  const uint64_t hashes[] = {0xdeadbeefcafef00dull, 1, 0xdeadbeefcafef00dull, 2};
  int fresh = 0;
  for (uint64_t h : hashes) fresh += hash_flen_enter(lines, &h, nullptr, nullptr) == 0;
  EXPECT_EQ(fresh, 3);
  std::vector<uint64_t> order;
  hash_scan_t scan = nullptr;
  const void* key;
  while (hash_flen_next(lines, &scan, &key, nullptr)) {
    uint64_t h;
    // Copied out rather than read through a cast, since the stored key is character data with no
    // promised uint64_t alignment.
    std::memcpy(&h, key, 8);
    order.push_back(h);
  }
  EXPECT_EQ(order, (std::vector<uint64_t>{0xdeadbeefcafef00dull, 1, 2}));
  uint64_t one = 1;
  EXPECT_EQ(hash_flen_free(lines, &one), 1);
  EXPECT_EQ(hash_flen_lookup(lines, &one, nullptr, nullptr), 0);
  hash_delete_ht(lines);

  hash_table_t by_low = hash_flen_create_with_fns(10, 4, 0, 4, low_byte, same_low_byte);
  // The two numbers differ only in their second-lowest byte, so their first bytes in memory match
  // in either byte order and the second entry answers 1, already present.
  uint32_t a = 0x01ff, b = 0x02ff;
  EXPECT_EQ(hash_flen_enter(by_low, &a, nullptr, nullptr), 0);
  EXPECT_EQ(hash_flen_enter(by_low, &b, nullptr, nullptr), 1);
  hash_delete_ht(by_low);
  EXPECT_EQ(hash_flen_create(10, 4, 0, 0), nullptr);
}

// Lets the plain callback reach the test's local vector; set before the redirection starts and
// used only while it lasts.
std::vector<std::string>* g_traces;
void collect_trace(void*, char* text) { g_traces->push_back(text); }

TEST(HashDump, EntriesAndCountsGoToTheTraceEcho) {
  imsg_output_proc_t saved[IMSG_KIND_COUNT];
  void* saved_user;
  // Keeps the current output procedures so they can be put back after the dumps.
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  std::vector<std::string> traces;
  g_traces = &traces;
  imsg_output_proc_t table[IMSG_KIND_COUNT] = {};
  table[IMSG_KIND_TRACE] = collect_trace;
  imsg_set_redirect_procs(table, IMSG_KIND_COUNT, nullptr);
  hash_table_t names = hash_str_create(10, 0, 1);
  hash_str_enter(names, "b", nullptr, nullptr);
  hash_str_enter(names, "a", nullptr, nullptr);
  hash_dump(names);
  hash_table_t bytes = hash_flen_create(10, 4, 0, 2);
  // Two key bytes are read, as the table's key length says; the literal's terminator is not part
  // of the key.
  hash_flen_enter(bytes, "\x01\xab", nullptr, nullptr);
  hash_dump(bytes);
  hash_dump_stats(names);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // otherwise keep later traces going to a vector that no longer exists.
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);
  // One trace per entry, two from names and one from bytes, plus one for the counts.
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0], "0: b\n");
  EXPECT_EQ(traces[1], "1: a\n");
  EXPECT_EQ(traces[2], "0: 01ab\n");
  // Checks only the start of the text, since the bucket count after it is chosen by the standard
  // library.
  EXPECT_EQ(traces[3].rfind("entries 2, buckets ", 0), 0u);
  hash_delete_ht(names);
  hash_delete_ht(bytes);
}

}  // namespace
