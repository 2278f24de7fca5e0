// A number is read whole or refused: never in part, never wrapped into its range.
#include "platform/envsettings/whole_number.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using envsettings::NumberRange;

TEST(WholeNumber, ReadsTheWholeTextOrRefusesIt) {
  const NumberRange port{0, 65535};
  // The low bound of -1 can be met only in decimal, since a sign before "0x" is refused.
  const NumberRange mask{-1, 0xffffffffLL, true};
  const NumberRange any{LLONG_MIN, LLONG_MAX};
  struct Case {
    const char* text;
    NumberRange range;
    bool taken;
    long long value;
  };
  // The port rows cover decimal only: "0x10" is refused there because its range does not allow
  // hex, and "007" is 7, not octal. In the mask rows "0x100000000" is one above the high bound.
  // The last four rows stand on the two limits of long long and one step beyond each.
  const Case cases[] = {
      {"0", port, true, 0},
      {"65535", port, true, 65535},
      {"007", port, true, 7},
      {"+5", port, true, 5},
      {"70000", port, false, 0},
      {"-1", port, false, 0},
      {"0x", port, false, 0},
      {"0x10", port, false, 0},
      {"4abc", port, false, 0},
      {"12 ", port, false, 0},
      {" 12", port, false, 0},
      {"", port, false, 0},
      {"-", port, false, 0},
      {"+", port, false, 0},
      {"1.5", port, false, 0},
      {"99999999999999999999999", port, false, 0},
      {"0x20", mask, true, 0x20},
      {"0X3f", mask, true, 0x3f},
      {"0xffffffff", mask, true, 0xffffffffLL},
      {"0x100000000", mask, false, 0},
      {"-1", mask, true, -1},
      {"-2", mask, false, 0},
      {"-0x1", mask, false, 0},
      {"0xg", mask, false, 0},
      {"32", mask, true, 32},
      {"-9223372036854775808", any, true, LLONG_MIN},
      {"9223372036854775807", any, true, LLONG_MAX},
      {"9223372036854775808", any, false, 0},
      {"-9223372036854775809", any, false, 0},
  };
  for (const Case& c : cases) {
    // 99 is a marker no accepted row expects, so finding it afterwards proves that a refusal left
    // the output alone, and an accepted row cannot pass without a write.
    long long value = 99;
    EXPECT_EQ(envsettings::read_whole_number(c.text, c.range, value), c.taken) << '"' << c.text << '"';
    EXPECT_EQ(value, c.taken ? c.value : 99) << '"' << c.text << '"';
  }
  // Null is kept out of the table because its rows are streamed and read as text.
  long long untouched = 99;
  EXPECT_FALSE(envsettings::read_whole_number(nullptr, port, untouched));
}

TEST(WholeNumber, TheRangeIsSaidAsTheDocumentsWriteIt) {
  EXPECT_EQ(envsettings::describe_range({0, 65535}), "a whole number from 0 to 65535");
  // With hex allowed, only the high bound is written in hex; the low one stays decimal, so -1
  // reads as -1.
  EXPECT_EQ(envsettings::describe_range({-1, 0xffffffffLL, true}),
            "a number from -1 to 0xffffffff, in decimal or in hex (0x20)");
}

}  // namespace
