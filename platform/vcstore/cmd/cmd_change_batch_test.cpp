// The batch's holds against another process's: databases are taken in one fixed order, so that a batch never
// waits for what waits for it.
#include "platform/vcstore/cmd/cmd_change_batch.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class BatchHolds : public SampleHomeTest {};

// The batch holds bob_base's copy-area record and \sample for its first checkout. Another process, holding in
// the fixed order, holds alice_Sample_dev's record (it sorts first) and waits for bob_base's. The batch's
// next checkout, in alice_Sample_dev, needs that record: the batch commits its first checkout and gives back
// what it held instead of waiting, the other process goes on and ends, and the second checkout lands after
// it. Nobody waits for the other until a time-out, and nothing fails.
TEST_F(BatchHolds, ABatchThatNeedsADatabaseSortingFirstGivesBackWhatItHoldsInsteadOfWaiting) {
  act_as("admin");
  const std::string alice_area = view_root("alice_Sample_dev") + "/.vcsarea/area.db";
  const std::string bob_area = view_root("bob_base") + "/.vcsarea/area.db";
  ASSERT_LT(alice_area, bob_area);
  CmdChangeBatch batch;
  ASSERT_EQ(checkout_path(view_root("bob_base") + "/sample/README"), 0);
  std::promise<void> holding;
  std::future<std::string> other = std::async(std::launch::async, [&]() -> std::string {
    std::string failure;
    try {
      auto first = storecommon::SqliteDb::open(alice_area, false);
      auto second = storecommon::SqliteDb::open(bob_area, false);
      first->exec_script("BEGIN IMMEDIATE;");
      holding.set_value();
      second->exec_script("BEGIN IMMEDIATE;");
      second->exec_script("COMMIT;");
      first->exec_script("COMMIT;");
      return "";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    try {
      holding.set_value();
    } catch (const std::future_error&) {
    }
    return failure;
  });
  holding.get_future().wait();
  EXPECT_EQ(checkout_path(view_root("alice_Sample_dev") + "/sample/src/hello.c"), 0);
  EXPECT_EQ(other.get(), "");
  std::vector<int> results;
  ASSERT_EQ(batch.commit(results), 0);
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  for (const std::string& path :
       {view_root("bob_base") + "/sample/README", view_root("alice_Sample_dev") + "/sample/src/hello.c"})
    EXPECT_EQ(cmd_resolve_checkout(path.c_str(), 0, 0, nullptr, nullptr), 0) << path;
}

}  // namespace
}  // namespace vcstore
