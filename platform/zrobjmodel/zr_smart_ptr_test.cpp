/*
 * Checks that counted handles keep an object's reference count right and report its changes
 * through the reference diagnostic. CountedThing sets a flag of the test as it dies, so
 * destruction can be seen without touching the freed object. The counting tests compare counts and
 * flags, while the SmartPtrReports tests also read the captured log.
 */
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrobjmodel/captured_diagnostics.h"
#include "platform/zrobjmodel/zr_object.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// An object-model object that notes its own destruction.
class CountedThing : public ZRObject {
 public:
  explicit CountedThing(bool* destroyed) : destroyed_(destroyed) {}
  ~CountedThing() override { *destroyed_ = true; }

 private:
  // The flag must outlive the object, so tests declare it before the handles: locals are destroyed
  // in reverse order.
  bool* destroyed_;
};

class SmartPtrReports : public CapturedDiagnostics {};

TEST(ZRSmartPtrCounting, HandlesOwnOneReferenceEach) {
  bool destroyed = false;
  CountedThing* thing = new CountedThing(&destroyed);
  {
    ZRSmartPtr<CountedThing> first(thing);
    EXPECT_EQ(thing->GetRefCount(), 1);
    {
      ZRSmartPtr<CountedThing> copy(first);
      EXPECT_EQ(thing->GetRefCount(), 2);
    }
    EXPECT_EQ(thing->GetRefCount(), 1);
    ZRSmartPtr<CountedThing> other;
    EXPECT_TRUE(other == nullptr);
    EXPECT_EQ(other = first, thing);
    EXPECT_EQ(thing->GetRefCount(), 2);
    // Assigning the pointer already held changes nothing, so the count stays at 2.
    EXPECT_EQ(first = thing, thing);
    EXPECT_EQ(thing->GetRefCount(), 2);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(ZRSmartPtrCounting, AssigningTheOnlyKeeperOfTheNewObjectIsSafe) {
  bool first_gone = false;
  bool second_gone = false;
  ZRSmartPtr<CountedThing> outer(new CountedThing(&first_gone));
  {
    ZRSmartPtr<CountedThing> inner(new CountedThing(&second_gone));
    // The first object loses its only reference here and dies; the second rises to 2 and falls
    // back to 1 when inner ends.
    outer = inner;
  }
  EXPECT_TRUE(first_gone);
  EXPECT_FALSE(second_gone);
  EXPECT_EQ(outer->GetRefCount(), 1);
  EXPECT_EQ(outer.release(), 0);
  EXPECT_TRUE(second_gone);
  EXPECT_TRUE(outer == nullptr);
  // An empty handle answers 0 without touching an object.
  EXPECT_EQ(outer.release(), 0);
}

TEST_F(SmartPtrReports, ReferenceDiagnosticReportsAddsAndDrops) {
  AdDiagnostic::Configure("36");
  bool destroyed = false;
  CountedThing* thing = new CountedThing(&destroyed);
  // This handle reports +1. The copy below reports +2 and then -2, because a drop is reported with
  // the count before it.
  ZRSmartPtr<CountedThing> first(thing);
  { ZRSmartPtr<CountedThing> copy(first); }
  std::string out = written();
  EXPECT_NE(out.find("Refs: (anonymous namespace)::CountedThing@0x"), std::string::npos) << out;
  EXPECT_NE(out.find(" +1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" +2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" -2\n"), std::string::npos) << out;
  // The first handle still holds its reference when the log is read, so no -1 has been written.
  EXPECT_EQ(out.find(" -1\n"), std::string::npos) << out;
}

TEST_F(SmartPtrReports, SelfAssignmentAndNullAssignmentReportNothing) {
  bool destroyed = false;
  ZRSmartPtr<CountedThing> handle(new CountedThing(&destroyed));
  // Switched on only after the handle took its reference, which keeps that +1 out of the log.
  AdDiagnostic::Configure("36");
  handle = handle.get();
  EXPECT_EQ(handle->GetRefCount(), 1);
  // Assignment releases the old object without a report, so even this last drop leaves the log
  // empty.
  handle = static_cast<CountedThing*>(nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(handle == nullptr);
  ZRSmartPtr<CountedThing> empty;
  empty.release();
  EXPECT_EQ(written(), "");
}

TEST_F(SmartPtrReports, ReferenceDiagnosticOffReportsNothing) {
  // Other categories being on must not switch on category 36.
  AdDiagnostic::Configure("66,19");
  bool destroyed = false;
  {
    ZRSmartPtr<CountedThing> handle(new CountedThing(&destroyed));
    ZRSmartPtr<CountedThing> copy(handle);
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(written(), "");
}

}  // namespace
