#include "lib/pellutil/tav_exception.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/pellutil/exception.h"
#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/ireq_exception.h"
#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/resource.h"
#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::TAVException;
using Kesh::UMessage;
using Kesh::UString;
using kesh_test::CountedResource;

const char* const test_catalog[] = {
    "testcat 2",
    "TXLSV9101E Outer failure on %s",
    "TXLSV9102E Inner failure %d",
};

using kesh_test::utf8;

// An outer exception naming a resource, caused by an inner one that names its own resource.
std::unique_ptr<TAVException> make_chain() {
  const CountedResource inner_resource(L"inner-res");
  const CountedResource outer_resource(L"outer-res");
  const TAVException inner(TAVException::REASON_NOT_FOUND, UMessage(test_catalog, 2, 7), &inner_resource);
  return std::unique_ptr<TAVException>(new TAVException(
      TAVException::REASON_CONFLICT, UMessage(test_catalog, 1, "db"), &outer_resource, &inner));
}

void expect_chain(const TAVException& e) {
  EXPECT_EQ(e.tav_reason_code(), TAVException::REASON_CONFLICT);
  EXPECT_EQ(utf8(e.msg()), "TXLSV9101E Outer failure on db");
  ASSERT_NE(e.resource(), nullptr);
  EXPECT_EQ(e.resource()->selector(), UString(L"outer-res"));
  ASSERT_EQ(e.causes().size(), 1u);
  const TAVException& cause = *e.causes()[0];
  EXPECT_EQ(cause.tav_reason_code(), TAVException::REASON_NOT_FOUND);
  EXPECT_EQ(utf8(cause.msg()), "TXLSV9102E Inner failure 7");
  ASSERT_NE(cause.resource(), nullptr);
  EXPECT_EQ(cause.resource()->selector(), UString(L"inner-res"));
  EXPECT_TRUE(cause.causes().empty());
}

TEST(TAVExceptionValue, CopiesAndClonesOwnSeparateResourcesAndCauses) {
  struct Case {
    const char* how;
    std::function<std::unique_ptr<TAVException>(const TAVException&)> copy;
  };
  const Case cases[] = {
      {"copy constructor", [](const TAVException& e) { return std::make_unique<TAVException>(e); }},
      {"clone", [](const TAVException& e) { return std::unique_ptr<TAVException>(e.clone()); }},
      {"assignment onto an empty exception",
       [](const TAVException& e) {
         auto target = std::make_unique<TAVException>(TAVException::REASON_RUNTIME, UMessage::nil);
         *target = e;
         return target;
       }},
      {"assignment onto one with three causes and a resource",
       [](const TAVException& e) {
         const CountedResource old_resource(L"old");
         const TAVException old_cause(1, UMessage::nil, &old_resource);
         const TAVException::causes_t three = {const_cast<TAVException*>(&old_cause),
                                               const_cast<TAVException*>(&old_cause),
                                               const_cast<TAVException*>(&old_cause)};
         auto target = std::make_unique<TAVException>(TAVException::REASON_RUNTIME, UMessage::nil,
                                                      &old_resource, three);
         EXPECT_EQ(target->causes().size(), 3u);
         *target = e;
         return target;
       }},
  };
  ASSERT_EQ(CountedResource::live(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::unique_ptr<TAVException> original = make_chain();
    EXPECT_EQ(CountedResource::live(), 2);
    std::unique_ptr<TAVException> copy = c.copy(*original);
    EXPECT_EQ(CountedResource::live(), 4);
    EXPECT_NE(copy->resource(), original->resource());
    EXPECT_NE(copy->causes()[0], original->causes()[0]);
    expect_chain(*copy);

    // Destroying the copy leaves the original whole, and the other way round.
    std::unique_ptr<TAVException> second = c.copy(*original);
    second.reset();
    expect_chain(*original);
    original.reset();
    EXPECT_EQ(CountedResource::live(), 2);
    expect_chain(*copy);
    *copy = *copy;
    expect_chain(*copy);
    copy.reset();
    EXPECT_EQ(CountedResource::live(), 0);
  }
}

TEST(TAVExceptionValue, AssignmentFromOneOfItsOwnCausesCopiesBeforeReleasing) {
  std::unique_ptr<TAVException> outer = make_chain();
  ASSERT_EQ(CountedResource::live(), 2);
  *outer = *outer->causes()[0];
  EXPECT_EQ(outer->tav_reason_code(), TAVException::REASON_NOT_FOUND);
  EXPECT_EQ(utf8(outer->msg()), "TXLSV9102E Inner failure 7");
  ASSERT_NE(outer->resource(), nullptr);
  EXPECT_EQ(outer->resource()->selector(), UString(L"inner-res"));
  EXPECT_TRUE(outer->causes().empty());
  EXPECT_EQ(CountedResource::live(), 1);
  outer.reset();
  EXPECT_EQ(CountedResource::live(), 0);
}

TEST(TAVExceptionValue, ListFormClonesEveryCauseInOrder) {
  const TAVException first(1, UMessage(test_catalog, 2, 1));
  const TAVException second(2, UMessage(test_catalog, 2, 2));
  const TAVException e(
      TAVException::REASON_INTERNAL_ERROR, UMessage::nil, nullptr,
      TAVException::causes_t{const_cast<TAVException*>(&first), const_cast<TAVException*>(&second)});
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0]->tav_reason_code(), 1);
  EXPECT_EQ(e.causes()[1]->tav_reason_code(), 2);
  EXPECT_NE(e.causes()[0], &first);
  EXPECT_EQ(e.resource(), nullptr);
  EXPECT_TRUE(e.message().is_nil());
  EXPECT_EQ(utf8(e.msg()), "");
}

TEST(TAVExceptionFamily, SubclassesCarryTheirReasonCodesAndTypes) {
  const UMessage m(test_catalog, 2, 3);
  struct Case {
    const char* name;
    std::function<void()> raise;
    TAVException::tav_reason_code_t reason;
    std::function<bool(const TAVException&)> is_own_type;
  };
  const Case cases[] = {
      {"RuntimeException", [&] { Kesh::RuntimeException::raise(m); }, 39,
       [](const TAVException& e) { return dynamic_cast<const Kesh::RuntimeException*>(&e) != nullptr; }},
      {"StateException", [&] { Kesh::StateException::raise(m); }, 39,
       [](const TAVException& e) { return dynamic_cast<const Kesh::StateException*>(&e) != nullptr; }},
      {"IllegalArgException", [&] { Kesh::IllegalArgException::raise(m); }, 39,
       [](const TAVException& e) { return dynamic_cast<const Kesh::IllegalArgException*>(&e) != nullptr; }},
      {"IreqException", [&] { Kesh::IreqException::raise(m); }, 38,
       [](const TAVException& e) { return dynamic_cast<const Kesh::IreqException*>(&e) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "raise returned";
    } catch (const TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), c.reason);
      EXPECT_TRUE(c.is_own_type(e));
      EXPECT_EQ(e.resource(), nullptr);
      EXPECT_TRUE(e.causes().empty());
      EXPECT_EQ(utf8(e.msg()), "TXLSV9102E Inner failure 3");
      std::unique_ptr<TAVException> clone(e.clone());
      EXPECT_TRUE(c.is_own_type(*clone));
      EXPECT_EQ(clone->tav_reason_code(), c.reason);
    }
  }
  const Kesh::IreqException direct(m);
  EXPECT_EQ(direct.tav_reason_code(), TAVException::REASON_INTERACTION_REQUEST);
}

TEST(TAVExceptionFamily, RaisingAnExceptionThrowsItsBasePart) {
  try {
    Kesh::StateException::raise(UMessage(test_catalog, 2, 4));
  } catch (const Kesh::StateException& state) {
    bool caught_as_state = false;
    bool caught_as_base = false;
    try {
      TAVException::raise(state, TAVException::TAV_LOG_INFO);
    } catch (const Kesh::StateException&) {
      caught_as_state = true;
    } catch (const TAVException& e) {
      caught_as_base = true;
      EXPECT_EQ(e.tav_reason_code(), 39);
      EXPECT_EQ(utf8(e.msg()), "TXLSV9102E Inner failure 4");
    }
    EXPECT_FALSE(caught_as_state);
    EXPECT_TRUE(caught_as_base);
  }
}

TEST(TAVExceptionRaise, LogsThroughTheKeshLoggerOnlyWhenSwitchedOn) {
  struct Case {
    bool enabled;
    TAVException::tav_log_level_t level;
    const char* severity;  // null: nothing is logged
  };
  const Case cases[] = {
      {false, TAVException::TAV_LOG_INFO, nullptr},
      {false, TAVException::TAV_LOG_ERROR, nullptr},
      {true, TAVException::TAV_LOG_ERROR, " ERROR Kesh "},
      {true, TAVException::TAV_LOG_WARNING, " WARN  Kesh "},
      {true, TAVException::TAV_LOG_INFO, " INFO  Kesh "},
      {true, static_cast<TAVException::tav_log_level_t>(3), nullptr},
  };
  const CountedResource resource(L"res");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << "/" << c.level);
    kesh_test::ScratchDir dir;
    ASSERT_NE(Log::LogAdaptor::initialize("test", dir.path().c_str(), "raise", 1), nullptr);
    TAVException::set_logging_enabled(c.enabled);
    const TAVException cause(2, UMessage::nil);
    for (int form = 0; form < 3; ++form) {
      try {
        const UMessage m(test_catalog, 1, std::to_string(form));
        if (form == 0) {
          TAVException::raise(TAVException::REASON_NOT_FOUND, m, &resource, &cause, c.level);
        } else if (form == 1) {
          TAVException::raise(TAVException::REASON_NOT_FOUND, m, &resource,
                              TAVException::causes_t{const_cast<TAVException*>(&cause)}, c.level);
        } else {
          TAVException::raise(TAVException(TAVException::REASON_NOT_FOUND, m, &resource), c.level);
        }
      } catch (const TAVException& e) {
        EXPECT_EQ(e.tav_reason_code(), TAVException::REASON_NOT_FOUND);
        EXPECT_EQ(e.resource()->selector(), UString(L"res"));
        EXPECT_EQ(e.causes().size(), form == 2 ? 0u : 1u);
      }
    }
    TAVException::set_logging_enabled(false);
    const std::string log = dir.read("raise_1.log");
    for (int form = 0; form < 3; ++form) {
      const std::string text = "TXLSV9101E Outer failure on " + std::to_string(form);
      if (c.severity == nullptr) {
        EXPECT_EQ(kesh_test::count_of(log, text), 0);
      } else {
        EXPECT_EQ(kesh_test::count_of(log, c.severity), 3);
        EXPECT_EQ(kesh_test::count_of(log, "] " + text + "\n"), 1) << log;
      }
    }
  }
}

TEST(TAVExceptionRaise, WithoutAKeshLoggerNothingIsLogged) {
  Log::LoggerGroup* saved = Log::LogAdaptor::logger_kesh;
  Log::LogAdaptor::logger_kesh = nullptr;
  TAVException::set_logging_enabled(true);
  EXPECT_THROW(TAVException::raise(TAVException::REASON_RUNTIME, UMessage(test_catalog, 1, "x")),
               TAVException);
  TAVException::set_logging_enabled(false);
  Log::LogAdaptor::logger_kesh = saved;
}

TEST(KeshException, HoldsAndExtendsItsText) {
  try {
    Kesh::Exception::raise(L"first");
  } catch (Kesh::Exception& e) {
    EXPECT_EQ(e.msg(), UString(L"first"));
    EXPECT_EQ(e.add(L", second").msg(), UString(L"first, second"));
    EXPECT_EQ(e.kind(), 0);
    Kesh::Exception copy(e);
    e.add(L"!");
    EXPECT_EQ(copy.msg(), UString(L"first, second"));
    copy.log_throw();
  }
}

}  // namespace
