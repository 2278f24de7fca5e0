/*
 * Checks the status record through its public methods: how codes are classed, how the text grows
 * and is cleared, that copies are independent, and what format does with texts it can and cannot
 * use. The format tests use the real "wqweb" and "wqw_lib" catalogues, so they depend on the texts
 * at those indexes. The last test captures the identification line by redirecting the message
 * output for its duration.
 */
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"

#include <cstring>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqweb_msgs.h"
#include "platform/vcstore/base/imsg.h"

namespace {

// One code with the answers expected from is_ok, is_warning and is_not_found.
struct CodeCase {
  int code;
  bool ok;
  bool warning;
  bool not_found;
};

TEST(WcmStatus, CodesSortIntoOkWarningAndNotFound) {
  const CodeCase cases[] = {
      {0, true, false, false},       {1033, true, true, false},   {1001, false, false, false},
      {1002, false, false, true},    {1052, false, false, true},  {1063, false, false, false},
      {1072, false, false, false},   {1084, false, false, false}, {100002, false, false, false},
      {100008, false, false, false}, {5, false, false, false},    {-1, false, false, false},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    WCM_Status status;
    status.add_text("kept");
    EXPECT_EQ(status.set_status(c.code), c.ok);
    EXPECT_EQ(status.status(), c.code);
    EXPECT_EQ(status.is_ok(), c.ok);
    EXPECT_EQ(status.is_warning(), c.warning);
    EXPECT_EQ(status.is_not_found(), c.not_found);
    // strerror is empty exactly for the OK codes, the warning 1033 included; unusual codes such as
    // -1 must still give some text.
    EXPECT_EQ(std::string(status.strerror()).empty(), c.ok);
    EXPECT_STREQ(status.text(), "kept");
  }
}

TEST(WcmStatus, TextGrowsAndClearEndsIt) {
  WCM_Status status;
  EXPECT_STREQ(status.text(), "");
  status.add_text(nullptr);
  EXPECT_STREQ(status.text(), "");
  status.add_text("a");
  status.add_text(nullptr);
  status.add_text("b");
  EXPECT_STREQ(status.text(), "ab");

  status.set_error();
  EXPECT_EQ(status.status(), 1001);
  status.set_ok();
  EXPECT_EQ(status.status(), 0);
  // set_error and set_ok touch only the code, so "ab" survives both; clear below drops code and
  // text together.
  EXPECT_STREQ(status.text(), "ab");

  status.set_status(1002);
  status.clear();
  EXPECT_EQ(status.status(), 0);
  EXPECT_STREQ(status.text(), "");
}

TEST(WcmStatus, CopiesOwnTheirText) {
  WCM_Status none;
  none.set_status(1033);
  WCM_Status copy_of_none(none);
  EXPECT_EQ(copy_of_none.status(), 1033);
  EXPECT_STREQ(copy_of_none.text(), "");

  WCM_Status original;
  original.set_status(1002);
  original.add_text("missing");
  WCM_Status copy(original);
  // Appending to the original after the copy shows that the two do not share a buffer.
  original.add_text(" more");
  EXPECT_EQ(copy.status(), 1002);
  EXPECT_STREQ(copy.text(), "missing");

  WCM_Status assigned;
  assigned.add_text("old");
  assigned = original;
  EXPECT_EQ(assigned.status(), 1002);
  EXPECT_STREQ(assigned.text(), "missing more");
  // Compares addresses further down: self-assignment must leave the text alone, since releasing it
  // first would destroy the source of the copy.
  const char* before = assigned.text();
  WCM_Status& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.text(), before);
  EXPECT_STREQ(assigned.text(), "missing more");
}

TEST(WcmStatus, FormatAppendsCatalogueTextsAndNeverChangesTheCode) {
  WCM_Status status;
  status.set_status(1001);
  status.format(_wqweb_lib_msg_table_adr(), 65, "Nope_rpc");
  status.format(_wqw_lib_lib_msg_table_adr(), 46, "arg");
  EXPECT_EQ(status.status(), 1001);
  EXPECT_STREQ(status.text(),
               "Unrecognized RPC request: rpc=\"Nope_rpc\"\nAn invalid argument was used for \"arg\"\n");
}

// A null expected text marks the row in which formatting succeeds.
struct FormatFailureCase {
  const char* name;
  int index;
  size_t argument_length;
  const char* expected;
};

// The catalogue has 105 texts, so index 105 is the first one outside. Text 100 has 27 characters
// besides its argument: 153572 more make 153599, which fills the buffer with its terminator, while
// an argument of 153600 would need 153627.
TEST(WcmStatus, FormatReplacesTextsItCannotUse) {
  const FormatFailureCase cases[] = {
      {"one past the end", 105, 0, "Internal error: could not load message 105"},
      {"far past the end", 4000, 0, "Internal error: could not load message 4000"},
      {"negative index", -2, 0, "Internal error: could not load message -2"},
      // Text 100 is "The string \"%s\" is too long.\n": with this argument it needs more than 153599
      // characters.
      {"longer than the buffer", 100, 153600, "Internal error: message 100 is too long"},
      {"exactly fits", 100, 153599 - 27, nullptr},
  };
  for (const FormatFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_Status status;
    status.set_status(1002);
    status.add_text("before:");
    const std::string argument(c.argument_length, 'x');
    status.format(_wqweb_lib_msg_table_adr(), c.index, argument.c_str());
    EXPECT_EQ(status.status(), 1002);
    // The earlier text and the code 1002 stay in both outcomes; only what follows "before:"
    // differs.
    if (c.expected != nullptr) {
      EXPECT_EQ(std::string(status.text()), std::string("before:") + c.expected);
    } else {
      EXPECT_EQ(std::string(status.text()), "before:The string \"" + argument + "\" is too long.\n");
    }
  }
}

std::string g_printed;

// Appends, so the line is complete even if it is delivered in several pieces.
void capture(const char* text) { g_printed += text != nullptr ? text : ""; }

TEST(WcmStatus, PrintVeridWritesNameVersionAndBuildStamp) {
  g_printed.clear();
  imsg_redirect_output(0, 0, capture, 0);
  libwqweb_print_verid();
  // Takes capture out again before the checks, so later output does not go to g_printed.
  imsg_redirect_output(0, 0, nullptr, 0);
  EXPECT_TRUE(
      std::regex_match(g_printed, std::regex("libwqweb {25} [0-9]+\\.[0-9]+ \\([A-Z][a-z]{2} [ 0-9]{2} "
                                             "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\)\n")))
      << g_printed;
}

}  // namespace
