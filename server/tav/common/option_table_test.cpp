/*
 * Runs read_option_table over a small table of its own and compares the result, the settings and
 * the exact text on standard error. The rows cover a number with a check, a mask, a text and a
 * flag, and take_extra stands in for a server's handling of other arguments. Each case gets fresh
 * Settings and its own CapturedStderr, so no case sees what an earlier one left. The last test
 * feeds read_decimal directly, without the table.
 */
#include "server/tav/common/option_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Settings {
  int count = 0;
  int mask = 0;
  bool quiet = false;
  int taken = 0;  // arguments the other-argument hook took
};

// Writes only its own words; read_option_table adds the range after them when this answers false.
bool check_positive(int value) {
  if (value <= 0) {
    TavCommon::print_to_stderr("count must be positive: %d", value);
    return false;
  }
  return true;
}

// Takes "-extra" and the argument after it; refuses everything else.
bool take_extra(int argc, char** argv, int& index) {
  if (std::string(argv[index]) != "-extra" || index + 1 >= argc) {
    return false;
  }
  // Leaves index on the argument taken, not past it, because the loop in read_option_table steps
  // on by itself.
  ++index;
  return true;
}

// The -count row has both a check and a range, which shows their order: 0 passes the wide first
// reading and is refused by check_positive, while 101 passes the check and is refused by the
// second reading in 1 to 100. The -dir row names no text member, so its value is consumed and
// dropped.
const TavCommon::OptionRow<Settings> kRows[] = {
    {"-count",
     TavCommon::OptionValue::number,
     "Must specify a number with -count option",
     "Must specify a valid integer with -count option: %s",
     &Settings::count,
     nullptr,
     false,
     check_positive,
     nullptr,
     {1, 100}},
    {"-mask", TavCommon::OptionValue::number, "Must specify a number with -mask option",
     "Must specify a valid integer with -mask option: %s", &Settings::mask, nullptr, false, nullptr, nullptr,
     TavCommon::kCrashHandlerBitsRange},
    {"-dir", TavCommon::OptionValue::text, "Must specify a directory with -dir option", nullptr, nullptr,
     nullptr, false, nullptr},
    {"-quiet", TavCommon::OptionValue::none, nullptr, nullptr, nullptr, &Settings::quiet, true, nullptr},
};

// Standard error of the calling process, captured into a file while the object lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    char name[] = "/tmp/option_table_test_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    // Flushed before the switch so that text written earlier goes to the real standard error and
    // not into the file.
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    // Descriptor 2 now refers to the file too, so this one is no longer needed.
    close(fd);
  }
  ~CapturedStderr() {
    restore();
    unlink(path_.c_str());
  }
  // Ends the capture before reading: whatever is written to standard error after this call is not
  // in the file.
  std::string text() {
    restore();
    std::string all;
    FILE* file = fopen(path_.c_str(), "rb");
    char buffer[512];
    size_t n = 0;
    while (file != nullptr && (n = fread(buffer, 1, sizeof buffer, file)) > 0) {
      all.append(buffer, n);
    }
    if (file != nullptr) {
      fclose(file);
    }
    return all;
  }

 private:
  // Runs from both text() and the destructor; saved_ set to -1 makes the second run do nothing.
  // The flush comes first so that buffered text still reaches the file.
  void restore() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  std::string path_;
  int saved_ = -1;
};

// Settings are applied from left to right and not undone on a refusal. In the last case -quiet
// stays set though -count x is refused, and -bogus is never reached; after 12abc the later -quiet
// is not applied.
TEST(OptionTable, RowsSetTheirSettingsOrRefuseWithTheirTexts) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    int count;
    bool quiet;
    std::string error;
  };
  const std::string count_range = " (-count takes a whole number from 1 to 100)";
  const Case cases[] = {
      {{}, true, 0, false, ""},
      {{"-count", "12", "-quiet"}, true, 12, true, ""},
      {{"-count", "1", "-count", "+2"}, true, 2, false, ""},
      {{"-dir", "/x", "-extra", "y"}, true, 0, false, ""},
      {{"-count"}, false, 0, false, "Must specify a number with -count option"},
      {{"-count", "x"}, false, 0, false, "Must specify a valid integer with -count option: x" + count_range},
      // A number is read whole: never in part, never with white space, never wrapped into the range.
      {{"-count", "12abc", "-quiet"},
       false,
       0,
       false,
       "Must specify a valid integer with -count option: 12abc" + count_range},
      {{"-count", " +2"},
       false,
       0,
       false,
       "Must specify a valid integer with -count option:  +2" + count_range},
      {{"-count", "0x10"},
       false,
       0,
       false,
       "Must specify a valid integer with -count option: 0x10" + count_range},
      {{"-count", "2147483648"},
       false,
       0,
       false,
       "Must specify a valid integer with -count option: 2147483648" + count_range},
      {{"-count", "101"},
       false,
       0,
       false,
       "Must specify a valid integer with -count option: 101" + count_range},
      // The row's own check speaks first, in its own words.
      {{"-count", "0"}, false, 0, false, "count must be positive: 0" + count_range},
      {{"-dir"}, false, 0, false, "Must specify a directory with -dir option"},
      {{"-Quiet"}, false, 0, false, "Unrecognized argument: -Quiet"},
      {{"-extra"}, false, 0, false, "Unrecognized argument: -extra"},
      {{"-quiet", "-count", "x", "-bogus"},
       false,
       0,
       true,
       "Must specify a valid integer with -count option: x" + count_range},
  };
  for (const Case& c : cases) {
    // A copy, since argv needs writable characters. The program name goes in before any pointer is
    // taken, because inserting moves the strings and would leave the pointers stale.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "server");
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    Settings settings;
    CapturedStderr captured;
    bool accepted =
        TavCommon::read_option_table(static_cast<int>(args.size()), argv.data(), kRows, settings, take_extra);
    std::string shown = args.size() > 1 ? args[1] : "(none)";
    EXPECT_EQ(captured.text(), c.error) << shown;
    EXPECT_EQ(accepted, c.accepted) << shown;
    EXPECT_EQ(settings.count, c.count) << shown;
    EXPECT_EQ(settings.quiet, c.quiet) << shown;
  }
}

// The range runs from -1 to 0xffffffff, so both ends store the same 32 bits: 0xffffffff is kept as
// -1. The mask row has no check, so -2 passes the wide reading and is refused by the row's range,
// while 0x100000000 is beyond even the wide one.
TEST(OptionTable, AMaskIsReadInHexOrDecimalAndKeepsItsBits) {
  struct Case {
    const char* text;
    bool accepted;
    int mask;
  };
  const Case cases[] = {{"0x20", true, 0x20},     {"32", true, 32}, {"-1", true, -1},
                        {"0xffffffff", true, -1}, {"0x", false, 0}, {"0x100000000", false, 0},
                        {"0x20z", false, 0},      {"-2", false, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"server", "-mask", c.text};
    std::vector<char*> argv = {&args[0][0], &args[1][0], &args[2][0], nullptr};
    Settings settings;
    CapturedStderr captured;
    EXPECT_EQ(TavCommon::read_option_table(3, argv.data(), kRows, settings, take_extra), c.accepted)
        << c.text;
    EXPECT_EQ(settings.mask, c.mask) << c.text;
    EXPECT_EQ(captured.text(),
              c.accepted ? ""
                         : std::string("Must specify a valid integer with -mask option: ") + c.text +
                               " (-mask takes a number from -1 to 0xffffffff, in decimal or in "
                               "hex (0x20))")
        << c.text;
  }
}

// Unlike an option's number, this reading allows leading white space and stops at the first other
// character, so "\t -7x" gives -7. Text without digits counts as in range with value 0, and only
// the digits flag tells it from a real 0.
TEST(OptionTable, DecimalsReadLikeTheServersOptionValues) {
  struct Case {
    const char* text;
    bool in_range;
    bool digits;
    int32_t value;
  };
  const Case cases[] = {
      {"12", true, true, 12},
      {"\t -7x", true, true, -7},
      {"abc", true, false, 0},
      {"", true, false, 0},
      {"-", true, false, 0},
      {"2147483647", true, true, INT32_MAX},
      {"-2147483648", true, true, INT32_MIN},
      {"2147483648", false, true, 0},
      {"99999999999999999999", false, true, 0},
  };
  for (const Case& c : cases) {
    // Starts at 5 so that an expected 0 proves read_decimal wrote it, also when the number is
    // refused.
    int32_t value = 5;
    bool digits = false;
    EXPECT_EQ(TavCommon::read_decimal(c.text, value, digits), c.in_range) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
