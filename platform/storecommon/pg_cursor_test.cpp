// A cursor's batch on the server keeps its rows' bytes bounded, whatever their sizes: rows of a few bytes,
// then rows so large that a few fill the bound, then rows larger than it, each read once and in order, on
// every kind of cursor (held past its transaction, declared inside one, or outside any).
#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/pg_test_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace storecommon {
namespace {

constexpr size_t kLarge = 300000;
constexpr size_t kHuge = (3 << 20) / 2;

// The length of row g's text: small, large, small again, then larger than a batch's bound.
size_t length_of(int g) {
  if (g <= 10) return 10;
  if (g <= 40) return kLarge;
  if (g <= 290) return 20;
  return kHuge;
}

constexpr char kRows[] =
    "SELECT g, repeat('x', CASE WHEN g <= 10 THEN 10 WHEN g <= 40 THEN 300000 WHEN g <= 290 THEN 20 "
    "ELSE 1572864 END) FROM generate_series(1, 292) g ORDER BY g";

TEST(PgCursor, ABatchKeepsAtMostItsBytesBoundOrOneRow) {
  const std::string why = PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  PgTestDatabase database;
  std::unique_ptr<PgDb> db = database.connect();
  struct Case {
    const char* what;
    PgStmt::Rows rows;
    bool in_transaction;
  };
  const Case cases[] = {
      {"held past its transaction", PgStmt::Rows::kHeldCursor, false},
      {"inside a transaction", PgStmt::Rows::kCursor, true},
      {"outside any transaction", PgStmt::Rows::kCursor, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PgDb::Transaction> transaction;
    if (c.in_transaction) transaction = std::make_unique<PgDb::Transaction>(*db);
    PgStmt s(*db, kRows, c.rows);
    int expected = 0;
    size_t most = 0;
    while (s.step()) {
      ++expected;
      ASSERT_EQ(s.int64(0), expected) << c.what;
      ASSERT_EQ(s.row_bytes() - std::to_string(expected).size(), length_of(expected)) << c.what;
      EXPECT_LE(s.batch_bytes(), std::max(PgStmt::kCursorBatchBytes, s.row_bytes()))
          << c.what << " " << expected;
      most = std::max(most, s.batch_bytes());
    }
    EXPECT_EQ(expected, 292) << c.what;
    // The large rows filled batches of several.
    EXPECT_GT(most, PgStmt::kCursorBatchBytes / 2) << c.what;
    if (transaction) transaction->commit();
  }
}

}  // namespace
}  // namespace storecommon
