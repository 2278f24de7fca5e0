// The error carrier of calls into the version-control libraries: what it collects, writes and throws.
#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status.h"

#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status_exception.h"
#include "platform/vcstore/base/imsg.h"

namespace {

// Plays the failing library call. CORE_WQ_CHECK evaluates it as an argument, so its message is
// printed while the CoreWqStatus exists and is collected.
int fails_with(int code, const char* message) {
  if (message != nullptr) imsg_print(6, message, IMSG_NO_CATALOGUE);
  return code;
}

TEST(CoreWqStatus, AGoodStatusNeverRaises) {
  CoreWqStatus status("Test::good");
  testing::internal::CaptureStderr();
  // With status 0 the macro never reaches raise_error, the only place that writes the collected
  // text, so standard error stays empty.
  EXPECT_NO_THROW(CORE_WQ_CHECK(status, fails_with(0, "a message\n")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status.status(), 0);
}

TEST(CoreWqStatus, AFailureWritesItsLineAndThrowsWithTheCollectedMessages) {
  // Printed before a CoreWqStatus exists, so it must not be collected: the exact comparisons of
  // imsg_text below would fail if it were.
  imsg_print(6, "printed before\n", IMSG_NO_CATALOGUE);
  struct Case {
    const char* title;
    const char* message;  // printed by the failing call
    int code;
    std::string collected;
    std::string reason;
  };
  const Case cases[] = {
      {"with messages", "Unable to read \"x\": gone\n", 1002, "Unable to read \"x\": gone\n", "Not found"},
      {"without messages", nullptr, 1001, "", "General failure"},
      {"a code of no text", nullptr, 77, "", "Unknown error 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::internal::CaptureStderr();
    // Declared outside the try block so that the handler can still read it.
    int line = 0;
    try {
      CoreWqStatus status("WebViewStateDigest::fetch_mtypes");
      // Inside a macro __LINE__ is the line of the macro's use, so the check must stay directly
      // below this assignment.
      line = __LINE__ + 1;
      CORE_WQ_CHECK(status, fails_with(c.code, c.message));
      FAIL() << "no exception";
    } catch (const CoreWqStatusException& e) {
      const std::string error = testing::internal::GetCapturedStderr();
      // The two closing newlines follow the collected text's own: the first case ends in three,
      // the cases without messages have just the two after the heading's newline.
      EXPECT_EQ(error, "Core Wiqmar error in method WebViewStateDigest::fetch_mtypes with status " +
                           std::to_string(c.code) + "(file=core_wq_status_test.cpp, line=" +
                           std::to_string(line) + ")\nimsg text:\n" + c.collected + "\n\n");
      // Unwinding has already destroyed the CoreWqStatus here, so these values must live in the
      // exception itself.
      EXPECT_EQ(e.status(), c.code);
      EXPECT_EQ(e.imsg_text(), c.collected);
      EXPECT_EQ(e.method(), "WebViewStateDigest::fetch_mtypes");
      EXPECT_EQ(e.file(), "core_wq_status_test.cpp");
      EXPECT_EQ(e.line(), line);
      // Describing a copy also shows that copying keeps all the fields the report uses.
      const CoreWqStatusException copy = e;
      EXPECT_EQ(copy.describe(),
                "Unexpected core WQ error in method WebViewStateDigest::fetch_mtypes\n"
                "  File: core_wq_status_test.cpp\n"
                "  Line: " +
                    std::to_string(line) +
                    "\n"
                    "  Status: " +
                    std::to_string(c.code) + " (" + c.reason +
                    ")\n"
                    " IMSG text: \n" +
                    c.collected);
    }
  }
}

}  // namespace
