// The status record: which reason a library status gives, and how the failure text is put together.
#include "server/tav/wqrpc/wq_status.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The bytes are copied into the returned string before the temporary from utf8_str() ends.
std::string bytes_of(const Kesh::UString& text) { return text.utf8_str().c_str(); }

// The reason and the whole client text of the failure `fail` throws.
template <typename Fail>
std::pair<int, std::string> failure_of(Fail fail) {
  // Only a TAVException is turned into a result; another exception type passes through and fails
  // the test by itself.
  try {
    fail();
  } catch (const Kesh::TAVException& e) {
    return {e.tav_reason_code(), bytes_of(e.msg())};
  }
  ADD_FAILURE() << "nothing thrown";
  // ADD_FAILURE does not stop the test, so the caller still gets a pair to compare; reason 0
  // matches no expected reason.
  return {0, ""};
}

// No library message is printed here, so the text is the optional catalogue message, the status
// text and the detail line. For 1002 with a message it starts "TXLSV0583E VOB not found: 'vobA'",
// followed directly by the library's text.
TEST(WqStatus, LibraryStatusGivesReasonAndFailureText) {
  struct Case {
    const char* name;
    int status;
    bool with_message;
    int reason;
  };
  const Case cases[] = {
      {"not found", 1002, true, 53},  {"not found, nil message", 1002, false, 53},
      {"no rights", 1006, false, 45}, {"permission", 1021, false, 45},
      {"1042", 1042, false, 45},      {"other status", 7, false, 71},
  };
  for (const Case& c : cases) {
    // Captured by reference, so the detail expected after the lambda carries the same number that
    // raise was given.
    int line = 0;
    auto failure = failure_of([&] {
      WqRpc::WqStatus st("WqRpc::resolve_vob");
      st.status = c.status;
      line = __LINE__ + 1;
      st.raise("lookup.cpp", line,
               c.with_message ? Kesh::UMessage(WqRpc::wqrpc_catalogue, 1, Kesh::UMessage::Arg("vobA"))
                              : Kesh::UMessage::nil);
    });
    const std::string detail = "\nRequest failed in method WqRpc::resolve_vob with status " +
                               std::to_string(c.status) + "(file=lookup.cpp, line=" + std::to_string(line) +
                               ")";
    // Asking tbs_strerror for the status text keeps the test independent of the library's wording.
    const std::string text = std::string(c.with_message ? "TXLSV0583E VOB not found: 'vobA'" : "") +
                             tbs_strerror(c.status) + detail;
    EXPECT_EQ(failure.first, c.reason) << c.name;
    EXPECT_EQ(failure.second, "TXLSV0841E '" + text + "'") << c.name;
  }
}

// Nil message, status 0, null redirector and null extra each skip their part, which leaves nothing
// between the quotes.
TEST(WqStatus, FailureWithNothingToSayHasAnEmptyArgument) {
  auto failure = failure_of([] { WqRpc::raise_failure(47, 0, Kesh::UMessage::nil, nullptr); });
  EXPECT_EQ(failure.first, 47);
  EXPECT_EQ(failure.second, "TXLSV0841E ''");
}

TEST(WqStatus, LibraryMessagesAppearOnceWithoutStyleCharacters) {
  auto failure = failure_of([] {
    WqRpc::WqStatus outer("WqRpc::outer");
    WqRpc::WqStatus inner("WqRpc::inner");
    // An octal escape takes at most three digits, so "\0011B" is the byte 1 followed by the
    // characters "1B". These marks must be gone from the result.
    imsg_print(IMSG_KIND_ERROR, "\001\0011Bno such\001\0010B view", IMSG_NO_CATALOGUE);
    EXPECT_TRUE(outer.redirector().empty());
    EXPECT_EQ(bytes_of(WqRpc::redirected_messages(inner.redirector())), "no such view");
    // With status 0 the text is only the collected message, a newline and the extra text. It is
    // read from the inner record, as the outer one collected nothing.
    WqRpc::raise_call_failure(inner.method_name(), 0, &inner.redirector(), "view_get_handle");
  });
  EXPECT_EQ(failure.first, 71);
  EXPECT_EQ(failure.second, "TXLSV0841E 'no such view\nview_get_handle'");
}

}  // namespace
