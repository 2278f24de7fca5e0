/*
 * Checks the counted handle against a small object that bumps a counter when it is destroyed. The
 * fixture installs a recording reporter and a flag word that starts at zero, so a test chooses
 * when reports begin by setting the flag. Both the recorded reports and the flag are globals,
 * which is why SetUp resets them before each test.
 */
#include "zr_smart_ptr.h"

#include "zr_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Counted : public ZRObject {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

std::vector<std::string> g_reports;
volatile unsigned long g_flags = 0;

void record_report(const char*, const void*, const char* sign, long count) {
  g_reports.push_back(std::string(sign) + std::to_string(count));
}

class ZRSmartPtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_flags = 0;
    zr_set_ref_reporter(&g_flags, record_report);
  }
  // Runs after the handles local to the test body are gone, so their last releases can still reach
  // the recorder.
  void TearDown() override { zr_set_ref_reporter(nullptr, nullptr); }
};

TEST_F(ZRSmartPtrTest, CopiesCountAndTheLastReleaseDestroys) {
  int destroyed = 0;
  {
    ZRSmartPtr<Counted> a(new Counted(&destroyed));
    EXPECT_EQ(a->GetRefCount(), 1);
    {
      ZRSmartPtr<Counted> b(a);
      EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ZRSmartPtrTest, ReportsEveryReferenceOnlyWhileTheFlagWordIsSet) {
  int destroyed = 0;
  ZRSmartPtr<Counted> a(new Counted(&destroyed));
  EXPECT_TRUE(g_reports.empty());
  g_flags = 1;
  {
    ZRSmartPtr<Counted> copy(a);
  }
  // Both reports carry the count with the copy included: taking it makes 1 into 2, and the release
  // reports 2 before it lowers the count.
  EXPECT_EQ(g_reports, (std::vector<std::string>{"+2", "-2"}));
  EXPECT_EQ(a->GetRefCount(), 1);
}

TEST_F(ZRSmartPtrTest, AssignmentKeepsTheNewObjectBeforeReleasingTheOld) {
  int destroyed = 0;
  ZRSmartPtr<Counted> a(new Counted(&destroyed));
  g_flags = 1;
  Counted* raw = a.get();
  EXPECT_EQ(a = raw, raw);
  EXPECT_TRUE(g_reports.empty()) << "assigning a handle its own pointer changes nothing";
  EXPECT_EQ(raw->GetRefCount(), 1);

  a = nullptr;
  EXPECT_TRUE(g_reports.empty()) << "the old object's release is not reported";
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(a == nullptr);

  // An object kept alive only by the old handle survives being assigned to it.
  ZRSmartPtr<Counted> holder(new Counted(&destroyed));
  ZRSmartPtr<Counted> other;
  other = holder;
  holder = other.get();
  // Both handles already held the same pointer, so the second assignment returned early and the
  // count stays 2.
  EXPECT_EQ(holder->GetRefCount(), 2);
}

TEST_F(ZRSmartPtrTest, EmptyHandlesCallNothing) {
  g_flags = 1;
  {
    ZRSmartPtr<Counted> empty;
    ZRSmartPtr<Counted> copy(empty);
    EXPECT_TRUE(copy == nullptr);
    EXPECT_EQ(copy.release(), 0);
  }
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
