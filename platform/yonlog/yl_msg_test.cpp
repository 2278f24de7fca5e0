/*
 * Exercises both overloads of YlMsg::format: printf-style formatting from an array of cells, and
 * lookup of a numbered text in a catalogue table for a locale. The tests are mostly tables of
 * cases run in a loop, with small helpers that build the cells and turn results into strings that
 * can be compared and printed. Null stands for a refusal, so it is tested as a result of its own.
 * The last test joins the two halves by using a looked-up text as a format.
 */
#include "platform/yonlog/yl_msg.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each of the three helpers sets a single member of the cell; which one it was reaches format only
// through the optional kinds array.
cxPrintfArgVal int_cell(std::int64_t v) {
  cxPrintfArgVal c;
  c.i = v;
  return c;
}

cxPrintfArgVal double_cell(double v) {
  cxPrintfArgVal c;
  c.d = v;
  return c;
}

cxPrintfArgVal text_cell(const char* v) {
  cxPrintfArgVal c;
  c.s = v;
  return c;
}

// Makes a null result comparable and printable, since a std::string may not be built from null. It
// also copies the text, so a later call may overwrite the thread's result.
std::string or_null(const char* p) { return p != nullptr ? std::string(p) : std::string("<null>"); }

TEST(YlMsgFormat, ConversionsReadTheirCellsInOrder) {
  struct Case {
    const char* format;
    std::vector<cxPrintfArgVal> cells;
    const char* expected;
  };
  // The length modifier decides how much of the value counts: -1 under %u keeps 32 bits and gives
  // 4294967295, and 70000 under %hd keeps 16 bits and gives 70000 - 65536 = 4464. The last row
  // shows that cells left over are no error.
  const Case cases[] = {
      {"plain text", {}, "plain text"},
      {"100%% sure", {}, "100% sure"},
      {"%d and %d", {int_cell(-5), int_cell(7)}, "-5 and 7"},
      {"%u", {int_cell(-1)}, "4294967295"},
      {"%d", {int_cell(-1)}, "-1"},
      {"%ld", {int_cell(-1)}, "-1"},
      {"%lu", {int_cell(4294967296LL)}, "4294967296"},
      {"%lld", {int_cell(-9000000000LL)}, "-9000000000"},
      {"%I64d", {int_cell(9000000000LL)}, "9000000000"},
      {"%hd", {int_cell(70000)}, "4464"},
      {"%x %X %o", {int_cell(255), int_cell(255), int_cell(8)}, "ff FF 10"},
      {"%5d|%-5d|%05d", {int_cell(42), int_cell(42), int_cell(42)}, "   42|42   |00042"},
      {"%*d", {int_cell(4), int_cell(7)}, "   7"},
      {"%c%c", {int_cell('o'), int_cell('k')}, "ok"},
      {"%s=%s", {text_cell("key"), text_cell("value")}, "key=value"},
      {"%.2s", {text_cell("abcdef")}, "ab"},
      {"%s", {text_cell(nullptr)}, "(null)"},
      {"%.3f %g %e", {double_cell(3.14159), double_cell(0.5), double_cell(1000.0)}, "3.142 0.5 1.000000e+03"},
      {"caf\xC3\xA9 %s", {text_cell("\xE2\x82\xAC")}, "caf\xC3\xA9 \xE2\x82\xAC"},
      // An argument is printed as it is, never read as a format.
      {"[%s]", {text_cell("%s%n%d")}, "[%s%n%d]"},
      {"%s", {text_cell("a"), text_cell("unused")}, "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(or_null(Log::YlMsg::format(c.format, c.cells.data(), static_cast<int>(c.cells.size()))),
              c.expected)
        << c.format;
  }
}

TEST(YlMsgFormat, RefusesWhatItCannotFormatSafely) {
  struct Case {
    const char* format;
    int cells;
  };
  // The count passed, not the array, bounds what may be read: for %*d the width uses up the one
  // cell and leaves none for the value.
  const Case cases[] = {
      {"%s and %s", 1},                   // more conversions than cells
      {"%d", 0},         {"%*d", 1},      // the width takes a cell too
      {"%n", 1},                          // would write through an argument
      {"%k", 1},                          // unknown conversion
      {"trailing %", 1}, {"%99999d", 1},  // absurd width
  };
  const cxPrintfArgVal cells[] = {text_cell("x")};
  for (const Case& c : cases) {
    EXPECT_EQ(Log::YlMsg::format(c.format, cells, c.cells), nullptr) << c.format;
  }
  EXPECT_EQ(Log::YlMsg::format(static_cast<const char*>(nullptr), cells, 1), nullptr);
}

TEST(YlMsgFormat, TypedCellsThatDoNotSuitTheirConversionAreWrittenInTheirOwnForm) {
  using K = Log::YlCellKind;
  struct Case {
    const char* format;
    cxPrintfArgVal cell;
    K kind;
    const char* expected;
  };
  // Field width and left alignment survive the change of form, number flags and precision do not:
  // %+08.3d with "abcdef" pads 6 characters to 8 with blanks, adds no plus sign or zeros, and does
  // not cut the text to 3.
  const Case cases[] = {
      {"<%s>", text_cell("t"), K::Text, "<t>"},
      {"<%s>", int_cell(12), K::Integer, "<12>"},
      {"<%-6s>", double_cell(0.25), K::Double, "<0.25  >"},
      {"<%d>", text_cell("t"), K::Text, "<t>"},
      {"<%+08.3d>", text_cell("abcdef"), K::Text, "<  abcdef>"},
      {"<%x>", int_cell(255), K::Integer, "<ff>"},
      {"<%.1f>", int_cell(2), K::Integer, "<2>"},
      {"<%.1f>", double_cell(2), K::Double, "<2.0>"},
      {"<%p>", int_cell(0), K::Integer, "<(nil)>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(or_null(Log::YlMsg::format(c.format, &c.cell, 1, &c.kind)), c.expected) << c.format;
  }
  // A width taken from a text cell cannot be had.
  const cxPrintfArgVal cells[] = {text_cell("w"), int_cell(1)};
  const K kinds[] = {K::Text, K::Integer};
  EXPECT_EQ(Log::YlMsg::format("%*d", cells, 2, kinds), nullptr);
}

TEST(YlMsgFormat, EachThreadKeepsItsOwnResult) {
  std::vector<std::thread> threads;
  // Each thread writes only its own counter, so no lock is needed; the counters are read after the
  // joins.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 500; ++i) {
        const cxPrintfArgVal cells[] = {int_cell(t), int_cell(i)};
        const std::string expected = std::to_string(t) + ":" + std::to_string(i);
        if (or_null(Log::YlMsg::format("%d:%d", cells, 2)) != expected) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  for (int m : mismatches) {
    EXPECT_EQ(m, 0);
  }
}

// Entry 0 carries the count 3, which is what puts index 4 out of range, as the array has no end
// marker.
const char* const test_catalog[] = {
    "testcat 3",
    "TXLSV9001E First entry %s.",
    "TXLSV9002E Value: %d, name: '%-8s' (100%%)",
    "TXLSV9003I Done",
};

// The header has no count, so even index 1, which is present, must give null.
const char* const bad_header_catalog[] = {"nocount", "TXLSV9001E text"};

TEST(YlMsgCatalog, EntriesAreFoundByIndexAndLocale) {
  struct Case {
    const char* const* table;
    int index;
    const char* locale;
    const char* expected;
  };
  // The test locale is matched whatever the case, the separator or a charset suffix; other locales
  // get the table's own text. Placeholders and %% must come through unaccented because the result
  // is still a format.
  const Case cases[] = {
      {test_catalog, 1, nullptr, "TXLSV9001E First entry %s."},
      {test_catalog, 3, nullptr, "TXLSV9003I Done"},
      {test_catalog, 1, "", "TXLSV9001E First entry %s."},
      {test_catalog, 1, "en_US", "TXLSV9001E First entry %s."},
      {test_catalog, 1, "fr_FR.UTF-8", "TXLSV9001E First entry %s."},
      {test_catalog, 1, "en_XA", "TXLSV9001E [Ƒîŕšţ éñţŕý %s.]"},
      {test_catalog, 2, "en-xa.UTF-8", "TXLSV9002E [Ṽåļûé: %d, ñåɱé: '%-8s' (100%%)]"},
      {test_catalog, 3, "EN_XA", "TXLSV9003I [Ðöñé]"},
      {test_catalog, 0, nullptr, nullptr},
      {test_catalog, 4, nullptr, nullptr},
      {test_catalog, -1, "en_XA", nullptr},
      {nullptr, 1, nullptr, nullptr},
      {bad_header_catalog, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = Log::YlMsg::format(c.table, c.index, c.locale);
    EXPECT_EQ(or_null(got), or_null(c.expected)) << c.index << " " << (c.locale ? c.locale : "null");
  }
}

TEST(YlMsgCatalog, TranslatedTextStaysValid) {
  const char* first = Log::YlMsg::format(test_catalog, 1, "en_XA");
  const char* again = Log::YlMsg::format(test_catalog, 1, "en_XA");
  ASSERT_NE(first, nullptr);
  // This compares addresses, not characters: the second lookup must return the very same stored
  // text.
  EXPECT_EQ(first, again);
  const cxPrintfArgVal cells[] = {text_cell("x")};
  EXPECT_EQ(or_null(Log::YlMsg::format(first, cells, 1)), "TXLSV9001E [Ƒîŕšţ éñţŕý x.]");
}

}  // namespace
