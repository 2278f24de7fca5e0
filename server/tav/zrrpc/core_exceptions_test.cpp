/*
 * Runs each kind of conversion on made-up object model failures and inspects the server exception
 * that comes out: reason, full text, resource, type and causes. A separate test covers the
 * privilege check, which has to let other failures pass.
 */
#include "server/tav/zrrpc/core_exceptions.h"

#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/tav_exception.h"

namespace {

using namespace ZrRpc;

// A minimal resource with a fixed selector, which lets the test recognise it again in a caught
// exception. Its clone gives the same selector, so the check works on a copy as well.
class Target : public Kesh::Resource {
 public:
  int kind() const override { return 1; }
  Kesh::UString selector() const override { return Kesh::UString(L"ZR:record:ABC00000007@SAMPL"); }

 protected:
  Kesh::Resource* clone_impl() const override { return new Target(*this); }
};

TEST(CoreExceptions, ConvertersPutTheObjectModelTextIntoTheCallersMessage) {
  const PaMsgException store_failure(13407, u"disk full");
  const ZRException session_failure(13285, u"cannot open SAMPL");
  Target target;
  struct Case {
    const char* name;
    // Wrapping the calls hides their differing signatures, so one loop can run them all. The
    // lambdas capture locals by reference and must not outlive this test.
    std::function<void()> convert;
    int reason;
    const char* text;
    bool names_target;
    bool is_conflict;
  };
  // Rows with a nil argument expect the failure text in the first placeholder; the "q1" row
  // expects it in the second. The message ids 13407 and 13285 appear in none of the expected
  // texts.
  const Case cases[] = {
      {"plain, text alone",
       [&] { raise_from_core_exception(store_failure, 4, zrrpc_catalogue, 85, Kesh::UMessage::Arg::nil); }, 4,
       "TXLSV0789E The executing query failed: disk full", false, false},
      {"plain, argument first",
       [&] { raise_from_core_exception(store_failure, 4, zrrpc_catalogue, 31, Kesh::UMessage::Arg("q1")); },
       4, "TXLSV0735E Failed to deliver query resource 'q1'; got error: 'disk full'", false, false},
      {"conflict",
       [&] {
         raise_conflict_from_core_exception(store_failure, zrrpc_catalogue, 64, Kesh::UMessage::Arg::nil);
       },
       17, "TXLSV0768E Could not update property: disk full", false, true},
      {"built internal error",
       [&] {
         // The function only builds the exception, so the row throws it to reach the same catch as
         // the others.
         throw internal_error_from_core_exception(store_failure, zrrpc_catalogue, 47,
                                                  Kesh::UMessage::Arg::nil);
       },
       40, "TXLSV0751E Server error: Unexpected exception: disk full", false, false},
      {"internal from a session failure",
       [&] {
         raise_internal_from_core_exception(session_failure, zrrpc_catalogue, 72, Kesh::UMessage::Arg::nil);
       },
       40, "TXLSV0776E Failed to fire hook: cannot open SAMPL", false, false},
      {"not found naming the target", [&] { raise_not_found_from_core_exception(store_failure, &target); },
       53, "TXLSV1094E Not-found error: disk full", true, false},
      {"not found from a session failure",
       [&] { raise_not_found_from_core_exception(session_failure, &target); }, 53,
       "TXLSV1094E Not-found error: cannot open SAMPL", true, false},
  };
  for (const Case& c : cases) {
    try {
      c.convert();
      ADD_FAILURE() << c.name << " returned";
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), c.reason) << c.name;
      EXPECT_EQ(utf8_text(e.msg()), c.text) << c.name;
      EXPECT_EQ(e.resource() != nullptr, c.names_target) << c.name;
      // The expectation above does not stop the test when it fails, so the pointer is checked
      // again before use.
      if (e.resource() != nullptr) {
        EXPECT_EQ(utf8_text(e.resource()->selector()), "ZR:record:ABC00000007@SAMPL");
      }
      // The catch takes the base type, so the cast is what tells a conflict from another exception
      // carrying reason 17.
      EXPECT_EQ(dynamic_cast<const ZRConflictException*>(&e) != nullptr, c.is_conflict) << c.name;
      EXPECT_TRUE(e.causes().empty()) << c.name;
    }
  }
}

TEST(CoreExceptions, OnlyMissingPrivilegesAreRefusedWithReason37) {
  // Any id other than 14137 must return quietly, leaving the failure to the caller's own
  // conversion.
  EXPECT_NO_THROW(raise_if_privilege_denied(PaMsgException(13224, u"no such record")));
  try {
    raise_if_privilege_denied(PaMsgException(14137, u"may not see it"));
    // Reached only if the refusal did not throw, which would otherwise look like success.
    ADD_FAILURE() << "returned";
  } catch (const Kesh::TAVException& e) {
    EXPECT_EQ(e.tav_reason_code(), 37);
    EXPECT_EQ(utf8_text(e.msg()), "TXLSV0796E Insufficient privilege: may not see it");
  }
}

}  // namespace
