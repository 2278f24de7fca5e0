// Message redirectors: the innermost collects, each puts back what it found, skip hands the collected text on
// as an error.
#include "platform/vcstore/base/sum_imsg_redirector.h"

#include "platform/vcstore/base/imsg.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Seen {
  int slot;
  std::string text;
};
// Points at the running test's list. The recording table is installed with a null user value, so
// outer_proc finds the list here.
std::vector<Seen>* g_seen;

// One instance per slot, so the slot number is part of the procedure itself.
template <int N>
void outer_proc(void*, char* text) {
  g_seen->push_back({N, text});
}

// Installs a recording table as the outermost output for the test's length.
class Redirectors : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    // The table in force before the test is kept first, for TearDown to put back.
    imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
    const imsg_output_proc_t table[IMSG_KIND_COUNT] = {
        outer_proc<0>, outer_proc<1>, outer_proc<2>, outer_proc<3>, outer_proc<4>, outer_proc<5>,
        outer_proc<6>, outer_proc<7>, outer_proc<8>, outer_proc<9>, outer_proc<10>};
    imsg_set_redirect_procs(table, IMSG_KIND_COUNT, nullptr);
  }
  void TearDown() override { imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_); }

  std::vector<Seen> seen;

 private:
  imsg_output_proc_t saved_[IMSG_KIND_COUNT] = {};
  void* saved_user_ = nullptr;
};

// The trace goes through the inner and then the outer redirector to the recording table, each
// passing it to the procedure it had found. Collected messages vanish with their redirector, so
// only the trace and the message printed afterwards are seen outside.
TEST_F(Redirectors, TheInnermostCollectsAndTracesPassOn) {
  {
    SUM_ImsgRedirector outer;
    imsg_print(0, "one\n", IMSG_NO_CATALOGUE);
    {
      SUM_ImsgRedirector inner;
      imsg_print(4, "two\n", IMSG_NO_CATALOGUE);
      imsg_print(8, "trace\n", IMSG_NO_CATALOGUE);
      EXPECT_STREQ(inner.text(), "two\n");
      EXPECT_TRUE(inner.has_warnings());
      EXPECT_FALSE(inner.has_errors());
    }
    imsg_print(6, "three\n", IMSG_NO_CATALOGUE);
    EXPECT_STREQ(outer.text(), "one\nthree\n");
    EXPECT_TRUE(outer.has_errors());
    EXPECT_FALSE(outer.has_warnings());
  }
  imsg_print(6, "after\n", IMSG_NO_CATALOGUE);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].slot, 8);
  EXPECT_EQ(seen[0].text, "trace\n");
  EXPECT_EQ(seen[1].slot, 6);
  EXPECT_EQ(seen[1].text, "after\n");
}

TEST_F(Redirectors, GoingOutOfOrderStillRestoresTheOriginalTable) {
  auto first = std::make_unique<SUM_ImsgRedirector>();
  auto second = std::make_unique<SUM_ImsgRedirector>();
  // The older redirector goes first: it hands its saved table to the second, which keeps
  // collecting and later restores the recording table rather than a destroyed redirector's.
  first.reset();
  imsg_print(0, "to the second\n", IMSG_NO_CATALOGUE);
  EXPECT_STREQ(second->text(), "to the second\n");
  second.reset();
  imsg_print(0, "to the outside\n", IMSG_NO_CATALOGUE);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "to the outside\n");
}

TEST_F(Redirectors, SkipHandsTheTextToTheErrorKindOfTheOutputFound) {
  {
    SUM_ImsgRedirector outer;
    {
      SUM_ImsgRedirector inner;
      imsg_print(0, "captured %d\n", IMSG_NO_CATALOGUE, 1);
      imsg_print(4, "captured %d\n", IMSG_NO_CATALOGUE, 2);
      // The plain message and the warning leave as one message of kind 6, which is why the outer
      // redirector reports an error.
      EXPECT_EQ(inner.skip(), 0);
      EXPECT_TRUE(inner.empty());
      imsg_print(0, "later\n", IMSG_NO_CATALOGUE);
      // Collecting has resumed after skip; this text is dropped with the inner redirector.
      EXPECT_STREQ(inner.text(), "later\n");
    }
    EXPECT_STREQ(outer.text(), "captured 1\ncaptured 2\n");
    EXPECT_TRUE(outer.has_errors());
    outer.skip();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slot, 6);
  EXPECT_EQ(seen[0].text, "captured 1\ncaptured 2\n");
}

}  // namespace
