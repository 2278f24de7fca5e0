// The cases of one fixture run as one test, over what the fixture starts once for its suite.
//
// Every test of a program runs as a process of its own, and under the sanitizers a start of the test
// program, the build of a fixture's site and the start of a server each cost more than most cases do. Where
// no case needs to end what the suite's set-up started, its cases are written as shared cases and one test
// runs them all in one process:
//
//   SHARED_CASE(Fixture, Name) { ... the body, as in a TEST_F ... }
//   SHARED_CASES_TEST(Fixture);  // the test FixtureCases.EveryCase
//
// Each case is an object of the fixture of its own, set up and torn down as gtest sets up a test, and runs
// in the order of the file; a failure carries the case's name, and a fatal one or an exception ends only its
// own case.
#ifndef TAVRPCSVC_SHARED_CASES_H
#define TAVRPCSVC_SHARED_CASES_H

#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace wire {

template <class Fixture>
class SharedCases {
 public:
  struct Case {
    const char* name;
    void (*run)();
  };
  static std::vector<Case>& list() {
    static std::vector<Case> cases;
    return cases;
  }
  static bool add(const char* name, void (*run)()) {
    list().push_back({name, run});
    return true;
  }
};

// The fixture of the test that runs the cases: the suite's set-up is the fixture's, and the test sets up
// nothing of its own beside its cases.
template <class Fixture>
class SharedCaseRunner : public Fixture {
 protected:
  void SetUp() override {}
  void TearDown() override {}
};

template <class Fixture>
void run_shared_cases() {
  for (const typename SharedCases<Fixture>::Case& c : SharedCases<Fixture>::list()) {
    SCOPED_TRACE(c.name);
    // An exception ends its own case, as gtest ends a test that throws, and the next case runs.
    try {
      c.run();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "C++ exception: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "an exception of an unknown type";
    }
  }
}

}  // namespace wire

#define SHARED_CASE(fixture, name)                                               \
  class fixture##_##name : public fixture {                                      \
   public:                                                                       \
    void TestBody() override;                                                    \
    static void run() {                                                          \
      fixture##_##name test;                                                     \
      const bool failed_before = ::testing::Test::HasFatalFailure();             \
      test.SetUp();                                                              \
      if (failed_before || !::testing::Test::HasFatalFailure()) test.TestBody(); \
      test.TearDown();                                                           \
    }                                                                            \
  };                                                                             \
  [[maybe_unused]] const bool fixture##_##name##_listed =                        \
      ::wire::SharedCases<fixture>::add(#name, &fixture##_##name::run);          \
  void fixture##_##name::TestBody()

#define SHARED_CASES_TEST(fixture)                                           \
  using fixture##Cases = ::wire::SharedCaseRunner<fixture>;                  \
  TEST_F(fixture##Cases, EveryCase) { ::wire::run_shared_cases<fixture>(); } \
  static_assert(true, "")

#endif  // TAVRPCSVC_SHARED_CASES_H
