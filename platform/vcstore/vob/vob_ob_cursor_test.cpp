/*
 * Checks the cursor walk on the sample repository: how batches are cut and ended, the setting that
 * puts empty batches first, and the refusal of bad arguments. The walks go through SUM_VobCursor
 * and record the count of every call, so a test can compare the exact series of batches.
 */
#include "platform/vcstore/vob/vob_ob_cursor.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/sum/sum_vob_cursor.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class VobObCursor : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob_), 0);
  }
  void TearDown() override {
    // Without this the setting would stay in the process and give later tests empty batches too.
    unsetenv("VCSTORE_EMPTY_BATCHES");
    SampleHomeTest::TearDown();
  }

  struct Walk {
    std::vector<int> batches;  // the count of every call, the ending one included
    std::vector<std::string> names;
  };
  // Walks the objects of a kind in batches of `max` through a SUM_VobCursor.
  Walk walk(int mtype, int max) {
    Walk w;
    SUM_VobCursor cursor(vob());
    EXPECT_FALSE(cursor.is_null());
    std::vector<vob_dbid_t> batch(static_cast<size_t>(max));
    // The loop runs on the cursor and not on the count, since an empty batch need not be the last.
    // The limit of 100 calls keeps a cursor that is never nulled from hanging the test.
    for (int calls = 0; !cursor.is_null() && calls < 100; ++calls) {
      // Starts at a value no good call gives, so a count left unset shows up in `batches`.
      int count = -1;
      EXPECT_EQ(vob_ob_next_objs(vob_, mtype, cursor.handle(), max, batch.data(), &count), 0);
      w.batches.push_back(count);
      for (int i = 0; i < count; ++i) {
        char name[256];
        EXPECT_EQ(vob_type_get_name(vob_, batch[static_cast<size_t>(i)], sizeof name, name), 0);
        w.names.push_back(name);
      }
    }
    return w;
  }
  SUM_Vob vob() const {
    SUM_Vob out;
    SUM_Vob::construct_from_handle(vob_, out);
    return out;
  }

  vob_vob_h_t vob_ = nullptr;
};

// Batches in id order; the call that ends the walk carries nothing and nulls the cursor.
TEST_F(VobObCursor, BatchesEndWithOneEmptyCall) {
  // Two labels fit into one batch of 32, then comes the ending call: 2, 0.
  const Walk labels = walk(20, 32);
  EXPECT_EQ(labels.batches, (std::vector<int>{2, 0}));
  EXPECT_EQ(labels.names, (std::vector<std::string>{"REL1", "REL2"}));
  const Walk one_by_one = walk(20, 1);
  EXPECT_EQ(one_by_one.batches, (std::vector<int>{1, 1, 0}));
  const Walk hyperlink_types = walk(16, 2);
  EXPECT_EQ(std::set<std::string>(hyperlink_types.names.begin(), hyperlink_types.names.end()),
            (std::set<std::string>{"Merge", "Change", "IncludeGuard", "DesignDoc"}));
  // Four types in batches of 2 fill the second batch exactly, and the end still takes a call of
  // its own.
  EXPECT_EQ(hyperlink_types.batches, (std::vector<int>{2, 2, 0}));
  // A kind without objects ends on the very first call.
  EXPECT_EQ(walk(17, 32).batches, (std::vector<int>{0}));
}

TEST_F(VobObCursor, TheTestAidHandsOutEmptyBatchesFirst) {
  setenv("VCSTORE_EMPTY_BATCHES", "3", 1);
  const Walk labels = walk(20, 32);
  // Three empty batches from the setting, then the two labels, then the ending call, which is
  // empty as well.
  EXPECT_EQ(labels.batches, (std::vector<int>{0, 0, 0, 2, 0}));
  EXPECT_EQ(labels.names.size(), 2u);
}

TEST_F(VobObCursor, RefusesBadArguments) {
  vob_ob_cursor_t cursor = nullptr;
  vob_dbid_t batch[4];
  int count = 0;
  EXPECT_EQ(vob_ob_next_objs(vob_, 20, &cursor, 4, batch, &count), TBS_ST_INVALID);
  ASSERT_EQ(vob_ob_open_cursor(vob_, &cursor), 0);
  EXPECT_EQ(vob_ob_next_objs(vob_, 20, &cursor, 0, batch, &count), TBS_ST_INVALID);
  EXPECT_EQ(vob_ob_next_objs(vob_, 20, &cursor, VOB_OB_MAX_BATCH + 1, batch, &count), TBS_ST_INVALID);
  EXPECT_EQ(vob_ob_next_objs(vob_, 20, &cursor, 4, nullptr, &count), TBS_ST_INVALID);
  // The refused calls above must leave the cursor open and usable.
  EXPECT_NE(cursor, nullptr);
  vob_ob_close_cursor(&cursor);
  EXPECT_EQ(cursor, nullptr);
  // A second close finds NULL and does nothing.
  vob_ob_close_cursor(&cursor);
  EXPECT_EQ(vob_ob_open_cursor(nullptr, &cursor), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore
