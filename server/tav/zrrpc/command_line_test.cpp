/*
 * Checks the number conversions and the option loop with tables of cases, so a new case is usually
 * one more row. The conversion tests run against an output preset to a value that no row expects,
 * which shows whether the function wrote to it at all. The option test turns a list of strings
 * into a C-style argument array, has a fresh settings object filled from it, and compares that
 * object field by field with an expected one built from the defaults.
 */
#include "server/tav/zrrpc/command_line.h"

#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/service_command.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::parse_int;
using ZrRpc::parse_long;

TEST(ParseInt, ConvertsLeadingDecimalNumbers) {
  // `digits` is what parse_int must return; `value` is what both functions must leave in their
  // output.
  struct Case {
    const char* text;
    bool digits;
    int32_t value;
  };
  // Conversion stops at the first non-digit, so "0x10" succeeds with 0 from its leading zero and
  // "\t\n 3 4" gives 3. A lone "-" counts as no digits. The two ten-digit rows are the exact ends
  // of the 32-bit range and must still be accepted.
  const Case cases[] = {
      {"12", true, 12},
      {"12abc", true, 12},
      {"abc", false, 0},
      {"", false, 0},
      {"  -7", true, -7},
      {"+5", true, 5},
      {"\t\n 3 4", true, 3},
      {"-", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"0x10", true, 0},
      {"007", true, 7},
  };
  for (const Case& c : cases) {
    // Starting at 99 makes the failing rows meaningful: after "abc" the output must be 0, not the
    // old value.
    int32_t value = 99;
    EXPECT_EQ(parse_int(c.text, value), c.digits) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    int32_t long_value = 99;
    // Expected to be true for every row, even "" and "abc", because a text without digits counts
    // as 0 here.
    EXPECT_TRUE(parse_long(c.text, long_value)) << c.text;
    EXPECT_EQ(long_value, c.value) << c.text;
  }
}

TEST(ParseInt, NullAndOutOfRangeRaiseReason33) {
  struct Case {
    bool as_long;
    const char* text;
    const char* message;
  };
  // Null texts are reported under a different name by each function, while the range error reads
  // "integer_spelling" even through parse_long. The middle rows lie one step outside the range at
  // either end; the last one would not fit in 64 bits either.
  const Case cases[] = {
      {false, nullptr, "TXLSV0769E Internal Error: Null integer_spelling"},
      {true, nullptr, "TXLSV0769E Internal Error: Null long_spelling"},
      {false, "2147483648", "TXLSV0769E Internal Error: Error converting integer_spelling"},
      {false, "-2147483649", "TXLSV0769E Internal Error: Error converting integer_spelling"},
      {true, "99999999999999999999999", "TXLSV0769E Internal Error: Error converting integer_spelling"},
  };
  for (const Case& c : cases) {
    int32_t value = 99;
    try {
      if (c.as_long) {
        parse_long(c.text, value);
      } else {
        parse_int(c.text, value);
      }
      // Without this, a conversion that returned normally would pass the row unnoticed.
      ADD_FAILURE() << "no exception for " << (c.text != nullptr ? c.text : "null");
    } catch (const Kesh::TAVException& exception) {
      EXPECT_EQ(exception.tav_reason_code(), 33);
      EXPECT_EQ(ZrRpc::utf8_text(exception.msg()), c.message);
      // The output is cleared before the text is examined, so a caller that catches the exception
      // finds 0 rather than its earlier value.
      EXPECT_EQ(value, 0);
    }
  }
}

// The pointers refer to the caller's own strings, which must therefore outlive the result and stay
// unmodified in size. The closing null follows the convention for argv and is not part of the
// argument count.
std::vector<char*> argument_vector(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(&arg[0]);
  }
  argv.push_back(nullptr);
  return argv;
}

TEST(ReadOptions, AcceptedOptionsSetTheirSettings) {
  struct Case {
    std::vector<std::string> args;
    ZrRpc::ServerSettings expected;
  };
  // Applies one change to default settings, so every field a row does not mention is expected to
  // keep its default.
  auto with = [](auto change) {
    ZrRpc::ServerSettings settings;
    change(settings);
    return settings;
  };
  // Options apply left to right, so the second -port wins and leaves 2. "0xffffffff" sets all 32
  // bits and reads back as -1 in the signed field. Rows that expect plain defaults show that the
  // option is accepted without altering any compared field.
  const Case cases[] = {
      {{}, ZrRpc::ServerSettings()},
      {{"-port", "12"}, with([](ZrRpc::ServerSettings& s) { s.port = 12; })},
      {{"-port", "65535"}, with([](ZrRpc::ServerSettings& s) { s.port = 65535; })},
      {{"-worker_threads", "1024"}, with([](ZrRpc::ServerSettings& s) { s.worker_count = 1024; })},
      {{"-win_crash_handler", "0x20"}, with([](ZrRpc::ServerSettings& s) { s.win_crash_handler = 0x20; })},
      {{"-win_crash_handler", "0xffffffff"},
       with([](ZrRpc::ServerSettings& s) { s.win_crash_handler = -1; })},
      {{"-port", "1", "-port", "2"}, with([](ZrRpc::ServerSettings& s) { s.port = 2; })},
      {{"-team_bin", "/opt/team/bin"}, ZrRpc::ServerSettings()},
      {{"-worker_threads", "4"}, with([](ZrRpc::ServerSettings& s) { s.worker_count = 4; })},
      {{"-arm", "0"}, ZrRpc::ServerSettings()},
      {{"-arm", "3"}, with([](ZrRpc::ServerSettings& s) { s.arm_level = 3; })},
      {{"-no_sig_handler", "-just_exit", "-verbose"}, with([](ZrRpc::ServerSettings& s) {
         s.signal_handlers = false;
         s.just_exit = true;
         s.verbose = true;
       })},
      {{"-test_crash", "2", "-on_error", "1", "-win_crash_handler", "0"}, with([](ZrRpc::ServerSettings& s) {
         s.test_crash = 2;
         s.on_error = 1;
         s.win_crash_handler = 0;
       })},
      {{"-create_crash_dump", "2", "-max_crash_dump_count", "0"}, with([](ZrRpc::ServerSettings& s) {
         s.crash_dump_level = 2;
         s.max_crash_dump_count = 0;
       })},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The program name must go in before the pointers are taken, because inserting moves the
    // strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "zrrpc");
    std::vector<char*> argv = argument_vector(args);
    ZrRpc::ServerSettings settings;
    std::string shown = args.size() > 1 ? args[1] : "(none)";
    // A refused row ends the whole test here, since comparing half-read settings would only add
    // misleading failures.
    ASSERT_TRUE(
        ZrRpc::read_options(static_cast<int>(args.size()), argv.data(), settings, ZrRpc::service_command))
        << shown;
    EXPECT_EQ(settings.port, c.expected.port) << shown;
    EXPECT_EQ(settings.worker_count, c.expected.worker_count) << shown;
    EXPECT_EQ(settings.arm_level, c.expected.arm_level) << shown;
    EXPECT_EQ(settings.signal_handlers, c.expected.signal_handlers) << shown;
    EXPECT_EQ(settings.just_exit, c.expected.just_exit) << shown;
    EXPECT_EQ(settings.test_crash, c.expected.test_crash) << shown;
    EXPECT_EQ(settings.on_error, c.expected.on_error) << shown;
    EXPECT_EQ(settings.win_crash_handler, c.expected.win_crash_handler) << shown;
    EXPECT_EQ(settings.verbose, c.expected.verbose) << shown;
    EXPECT_EQ(settings.crash_dump_level, c.expected.crash_dump_level) << shown;
    EXPECT_EQ(settings.max_crash_dump_count, c.expected.max_crash_dump_count) << shown;
  }
}

}  // namespace
