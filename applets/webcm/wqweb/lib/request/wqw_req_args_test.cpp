/*
 * Checks the text form of request arguments, one "name=value" line each, from both ends. Table
 * cases drive the parser through scripted reads and compare statuses, values and the exact
 * messages printed. Further tests cover the conversions between text and booleans, numbers, path
 * names and file handles. The last test writes arguments with the generator and reads them back
 * with the parser in the same order, since arguments are read in sequence.
 */
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_generator.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/view/view_select.h"  // one file handle type with the arguments

namespace {

// One step of reading: get_arg, get_optional_arg or next_arg, and what it must give.
struct Step {
  enum Kind { kArg, kOptional, kNext, kMore } kind;
  const char* name;  // expected name (kArg, kOptional) or the name read (kNext)
  // Compared after every step against a status made for that step, so a kMore step, which passes
  // no status to the parser, expects 0.
  int status;
  const char* value;  // NULL: not checked
  bool found;         // kOptional: found; kMore: more_args()
};

// One text and the reads made on it by a single parser, so each step starts where the one before
// it stopped. The printed text is compared whole, and an empty string means that nothing may be
// printed.
struct ParserCase {
  const char* title;
  std::string text;
  std::vector<Step> steps;
  std::string printed;
};

// Printed alone when next_arg runs out of text. A failing get_arg adds the line from problem()
// after it.
const std::string k_premature = "Malformed Request Args: premature end of arg list.\n";
std::string problem(const char* name) {
  return "Problem parsing request args for arg \"" + std::string(name) + "\".\n";
}

TEST(WqwReqArgsParser, ReadsRequiredOptionalAndRepeatedArguments) {
  // With "a=" in front, this line is exactly k_max_line characters without its newline, and the
  // next one is one more. The strings are named locals because a Step keeps only the pointer from
  // c_str(), which must stay valid while the cases run. The message for the longer line shows its
  // first k_max_line characters, hence one 'v' fewer.
  const std::string longest(WQW_ReqArgsParser::k_max_line - 2, 'v');
  const std::string too_long(WQW_ReqArgsParser::k_max_line - 1, 'v');
  const ParserCase cases[] = {
      {"last line without its newline",
       "a=1",
       {{Step::kArg, "a", 1001, nullptr, false}},
       k_premature + problem("a")},
      {"value holding =", "k=x=y\n", {{Step::kArg, "k", 0, "x=y", false}}, ""},
      {"name alone", "flag\n", {{Step::kArg, "flag", 0, "", false}}, ""},
      {"optional argument absent, then read as required",
       "c=3\n",
       {{Step::kOptional, "b", 0, nullptr, false}, {Step::kArg, "c", 0, "3", false}},
       ""},
      {"optional argument present", "b=2\n", {{Step::kOptional, "b", 0, "2", true}}, ""},
      {"names compare with case", "A=1\n", {{Step::kOptional, "a", 0, nullptr, false}}, ""},
      {"wrong required argument is consumed",
       "x=1\ny=2\n",
       {{Step::kArg, "a", 1001, nullptr, false}, {Step::kArg, "y", 0, "2", false}},
       "Malformed Request Args.  Expected arg \"a\".  Got arg \"x\".\n"},
      {"line of the greatest length",
       "a=" + longest + "\n",
       {{Step::kArg, "a", 0, longest.c_str(), false}},
       ""},
      {"line one longer",
       "a=" + too_long + "\n",
       {{Step::kArg, "a", 1001, nullptr, false}},
       "Malformed Request Args: line too long \"a=" + too_long.substr(0, too_long.size() - 1) + "\".\n" +
           problem("a")},
      {"repeated argument to the end",
       "e=1\ne=2\n",
       {{Step::kMore, nullptr, 0, nullptr, true},
        {Step::kArg, "e", 0, "1", false},
        {Step::kMore, nullptr, 0, nullptr, true},
        {Step::kArg, "e", 0, "2", false},
        {Step::kMore, nullptr, 0, nullptr, false}},
       ""},
      {"pushed-back line counts as more",
       "z=1\n",
       {{Step::kOptional, "b", 0, nullptr, false},
        {Step::kMore, nullptr, 0, nullptr, true},
        {Step::kNext, "z", 0, "1", false}},
       ""},
      {"reading past the end",
       "a=1\n",
       {{Step::kArg, "a", 0, "1", false}, {Step::kNext, nullptr, 1001, nullptr, false}},
       k_premature},
      {"empty text", "", {{Step::kMore, nullptr, 0, nullptr, false}}, ""},
  };
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Made anew for each case and before the parser, so that the text compared at the end holds
    // this case's messages and no others.
    SUM_ImsgRedirector captured;
    WQW_ReqArgsParser parser(c.text.c_str());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      WCM_Status status;
      char* value = nullptr;
      // Starts as the opposite of what is expected, so a get_optional_arg call that leaves it
      // unset fails the comparison.
      bool found = !s.found;
      switch (s.kind) {
        case Step::kArg: parser.get_arg(s.name, &value, status); break;
        case Step::kOptional:
          parser.get_optional_arg(s.name, &value, found, status);
          EXPECT_EQ(found, s.found);
          break;
        case Step::kNext: {
          char* name = nullptr;
          parser.next_arg(name, &value, status);
          // A step that reads past the end has no name to compare, only its status.
          if (s.name != nullptr) {
            EXPECT_STREQ(name, s.name);
          }
          break;
        }
        case Step::kMore: EXPECT_EQ(parser.more_args(), s.found); break;
      }
      EXPECT_EQ(status.status(), s.status);
      if (s.value != nullptr) {
        // Ends the test on a missing value, as the steps after it depend on this one.
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, s.value);
      }
    }
    EXPECT_EQ(std::string(captured.text()), c.printed);
  }
}

TEST(WqwReqArgsParser, MissingTextIsEmpty) {
  WQW_ReqArgsParser parser(nullptr);
  EXPECT_FALSE(parser.more_args());
}

TEST(WqwReqArgs, Conversions) {
  // Only the exact text "1" counts as true: a leading zero, a trailing blank and the word "true"
  // all give false.
  for (const char* no : {"true", "01", "1 ", "", "0"}) EXPECT_FALSE(text_is_true(no)) << no;
  EXPECT_TRUE(text_is_true("1"));
  EXPECT_STREQ(bool_text(true), "1");
  EXPECT_STREQ(bool_text(false), "0");
  // Conversion stops at the first character that is not a digit, so "42x" gives 42 rather than an
  // error.
  EXPECT_EQ(text_to_int("42x"), 42);
  // The value needs more than 32 bits, so a conversion that went through int would lose it.
  EXPECT_EQ(text_to_long("-9000000000"), -9000000000L);
  char twice[] = "%0A%0A";
  EXPECT_STREQ(unescape_newlines(twice), "\n\n");
  // The first % is not followed by 0A and stays. The second one is, and becomes the newline. The
  // "0A" after it has no % directly before it and remains plain text.
  char nested[] = "a%%0A0Ab";
  EXPECT_STREQ(unescape_newlines(nested), "a%\n0Ab");

  char buffer[WQW_PNAME_BUFFER_SIZE];
  const char* unchanged = "/vobs/src";
  // Compares the addresses, not the text: a path with nothing to change comes back as the caller's
  // own pointer, so a result need not lie in the buffer.
  EXPECT_EQ(pname_to_slashes(unchanged, buffer), unchanged);
  EXPECT_STREQ(pname_to_slashes("\\vobs\\src", buffer), "/vobs/src");
  EXPECT_STREQ(pname_to_backslashes("/vobs/src", buffer), "\\vobs\\src");
  // As many characters as the buffer has bytes, which leaves no room for the terminating null. The
  // result is then the fixed error text instead of a shortened path.
  const std::string long_path(WQW_PNAME_BUFFER_SIZE, '\\');
  EXPECT_STREQ(pname_to_slashes(long_path.c_str(), buffer), "buffer-too-small");
  char in_place[] = "/a/b";
  EXPECT_STREQ(pname_to_backslashes_in_place(in_place), "\\a\\b");
  // The in-place form keeps the same length limit although it takes no buffer.
  std::string long_in_place(WQW_PNAME_BUFFER_SIZE, '/');
  EXPECT_STREQ(pname_to_backslashes_in_place(&long_in_place[0]), "buffer-too-small");
}

TEST(WqwReqArgs, FileHandlesRoundTrip) {
  view_fhandle_s fh;
  fh.vob_uuid = {0x01234567, 0x89ab, 0xcdef, 0x10, 0x32, {0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe}};
  // Chosen to show the number format: hex without leading zeros or prefix, so 0x10 is written as
  // "10" and 0 as "0", up to the full 32 bits of 0xffffffff.
  const uint32_t words[5] = {0, 1, 0xdeadbeef, 0xffffffff, 0x10};
  std::memcpy(fh.words, words, sizeof words);
  char text[WQW_FH_TEXT_SIZE];
  EXPECT_STREQ(encode_fh(&fh, text), "0123456789abcdef1032547698badcfe,0,1,deadbeef,ffffffff,10");
  view_fhandle_s back;
  WCM_Status status;
  decode_fh(text, &back, status);
  EXPECT_EQ(status.status(), 0);
  // Compares the whole structure byte by byte, so the uuid and all five words must survive.
  EXPECT_EQ(std::memcmp(&back, &fh, sizeof fh), 0);

  struct BadCase {
    const char* text;
    bool printed_field_error;  // else the uuid reader's failure
  };
  // The first text has two words instead of five. The second ends in 100000000, nine hex digits
  // and so one bit more than a word holds. The third has letters in the uuid that are not hex
  // digits, which fails in the uuid reader with a message of its own.
  for (const BadCase& c : {BadCase{"0123456789abcdef1032547698badcfe,0,1", true},
                           BadCase{"0123456789abcdef1032547698badcfe,0,1,2,3,100000000", true},
                           BadCase{"0123456789abcdefXXXX547698badcfe,0,1,2,3,4", false}}) {
    SCOPED_TRACE(c.text);
    SUM_ImsgRedirector captured;
    decode_fh(c.text, &back, status);
    EXPECT_FALSE(status.is_ok());
    if (c.printed_field_error) {
      EXPECT_EQ(status.status(), 1001);
      EXPECT_EQ(std::string(captured.text()), "Error in decode_fh: " + std::string(c.text) + "\n");
    } else {
      EXPECT_NE(std::string(captured.text()).find("tbs_uuid_from_str: unable to convert"), std::string::npos);
    }
  }
}

TEST(WqwReqArgsGenerator, WritesWhatTheParserReads) {
  std::ostringstream out;
  WQW_ReqArgsGenerator gen(out);
  // Zeroed, with only the last word set below, so a lost or shifted field shows up as a misplaced
  // 7.
  view_fhandle_s fh{};
  fh.words[4] = 7;
  gen.add_name("flag");
  gen.add_arg("k", "x=y");
  gen.add_pname_arg("dir", "\\vobs\\src");
  gen.add_bool_arg("recurse", true);
  gen.add_int_arg("count", -3);
  gen.add_long_arg("size", 5000000000L);
  gen.add_fh_arg("fh", &fh);
  EXPECT_EQ(out.str(),
            "flag\nk=x=y\ndir=/vobs/src\nrecurse=1\ncount=-3\nsize=5000000000\n"
            "fh=00000000000000000000000000000000,0,0,0,0,7\n");

  const std::string text = out.str();
  WQW_ReqArgsParser parser(text.c_str());
  WCM_Status status;
  char* value = nullptr;
  // Reads in the order written, because get_arg consumes a line even when its name is not the one
  // asked for. After the loop, value is that of "size".
  for (const char* name : {"flag", "k", "dir", "recurse", "count", "size"})
    parser.get_arg(name, &value, status);
  EXPECT_EQ(text_to_long(value), 5000000000L);
  parser.get_arg("fh", &value, status);
  view_fhandle_s back;
  decode_fh(value, &back, status);
  EXPECT_EQ(status.status(), 0);
  EXPECT_EQ(back.words[4], 7u);
  EXPECT_FALSE(parser.more_args());
}

}  // namespace
