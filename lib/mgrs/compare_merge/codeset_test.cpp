/*
 * Checks code set guessing, the native code set lookup and the EUC-JP and Shift-JIS conversions
 * against fixed byte strings and against the iconv program. Conversions are tried both through
 * codeset_convert, which writes to a buffer of fixed capacity, and through vexdel_convert_line,
 * which is handed a buffer and size by address and answers null when there is no converted line.
 * Reported failures are compared as whole lists of captured messages, so an extra, absent or
 * reordered message fails a test too.
 */
#include "lib/mgrs/compare_merge/codeset.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/ks_codeset_catalogue.h"
#include "lib/mgrs/compare_merge/mgrs_test_support.h"
#include "lib/mgrs/compare_merge/vexdel_convert_line.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"

namespace {

using namespace std::string_literals;
using mgrs_test::CapturedMessages;
using mgrs_test::expected;
using mgrs_test::Message;
using mgrs_test::ScopedEnv;
using mgrs_test::ScratchDir;

TEST(Codeset, DetectsTheCodeSetOfBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    int codeset;
  };
  // The rows turn on bytes that fit more than one code set. 0x82 cannot start an EUC-JP character,
  // so 82 A0 points to Shift-JIS, while A4 A2 could also be two half-width kana and is still
  // expected to be EUC-JP. B1 before a line feed has no second byte, which rules out an EUC-JP
  // pair.
  const Case cases[] = {
      {"empty text", "", CODESET_ASCII},
      {"plain text", "int main() { return 0; }\n", CODESET_ASCII},
      {"7-bit text with an ISO-2022-JP escape", "abc \x1b$B$3$l\x1b(B def\n", CODESET_ISO_2022_JP},
      {"a Shift-JIS pair", "\x82\xA0", CODESET_SHIFT_JIS},
      {"an EUC-JP pair", "\xA4\xA2", CODESET_EUC_JP},
      {"a half-width byte before a line feed", "\xB1\n", CODESET_SHIFT_JIS},
      {"half-width kana after 0x8E", "\x8E\xB1\xA4\xA2", CODESET_EUC_JP},
      {"Shift-JIS and half-width kana", "\x82\xA0\xB1 ", CODESET_SHIFT_JIS},
      {"escape without $", "\x1b(Babc", CODESET_ASCII},
      {"as many of each", "\x82\xA0\xA4\xFE\x1b$B\x1b(B", CODESET_UNKNOWN},
      {"half-width and Shift-JIS over EUC-JP", "\x82\xA0\xA4\xA2\xA4\xFE\x1b$B\x1b(B", CODESET_SHIFT_JIS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeset_detect(c.bytes.data(), c.bytes.size()), c.codeset) << c.name;
  }
}

// The same bytes are examined twice, once with tracing on and once with it off. The captured list
// must hold just the two messages of the first call, which shows both that the trace is written
// and that it stops. In the counts, A4 A2 appears once as half-width and once as EUC-JP.
TEST(Codeset, DetectionIsTracedWhenAsked) {
  CapturedMessages captured;
  imsg_set_trace_subsys("ks_codeset");
  imsg_set_trace_verbosity(2);
  EXPECT_EQ(codeset_detect("\xA4\xA2", 2), CODESET_EUC_JP);
  imsg_set_trace_verbosity(0);
  imsg_set_trace_subsys("");
  EXPECT_EQ(codeset_detect("\xA4\xA2", 2), CODESET_EUC_JP);
  EXPECT_EQ(captured.messages,
            (std::vector<Message>{{8,
                                   "Result: ASCII = 0, SJIS = 0, half_SJIS = 1, EUCJP = 1, EUCJP0212 = 0, "
                                   "ISO2022JP = 0, definite_EUCJP = 0\n\n"},
                                  {8, "Detected Mixed, case 5\n\n"}}));
}

TEST(Codeset, DetectsJapaneseTextMadeByIconv) {
  const std::string text = "日本語のテキストです。カタカナとひらがな。\n";
  struct Case {
    const char* encoding;
    int codeset;
  };
  const Case cases[] = {
      {"EUC-JP", CODESET_EUC_JP}, {"SHIFT_JIS", CODESET_SHIFT_JIS}, {"ISO-2022-JP", CODESET_ISO_2022_JP}};
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string bytes;
    // A failed iconv run has to end the test here, because the empty output it may leave would be
    // detected as ASCII and hide the real cause.
    ASSERT_EQ(dir.run({"iconv", "-f", "UTF-8", "-t", c.encoding}, &bytes, text), 0) << c.encoding;
    EXPECT_EQ(codeset_detect(bytes.data(), bytes.size()), c.codeset) << c.encoding;
  }
}

TEST(Codeset, LocaleFollowsTheNativeCharacterSet) {
  struct Case {
    const char* native;
    int codeset;
  };
  // Any name or alias ICU knows for a set reads as that set, as the conversions read it.
  const Case cases[] = {{"Shift_JIS", 2},  {"windows-31j", 2}, {"sjis", 2},         {"cp932", 2},
                        {"ISO-8859-1", 0}, {"latin1", 0},      {"windows-1252", 0}, {"cp1252", 0},
                        {"UTF-8", 4},      {"EUC-JP", 4},      {nullptr, 4}};
  for (const Case& c : cases) {
    // Set inside the loop body, so that each case's setting ends before the next one starts. The
    // null row stands for an unset variable, where the UTF-8 default gives 4.
    ScopedEnv native("DUVIRAD_NATIVE_CHARSET", c.native);
    EXPECT_EQ(codeset_locale(), c.codeset) << (c.native ? c.native : "(unset)");
  }
}

// Every JIS X 0208 character, EUC-JP to Shift-JIS and back, against iconv's EUC-JP to CP932.
TEST(Codeset, ConvertsEveryJisX0208CharacterAsIconvDoes) {
  std::vector<std::string> candidates;
  std::string all;
  // Both bytes run over 94 values, A1 to FE, which makes 8836 candidates, assigned or not. Each
  // goes on a line of its own so that the outputs can be matched to the candidates by line.
  for (int row = 0xA1; row <= 0xFE; ++row) {
    for (int cell = 0xA1; cell <= 0xFE; ++cell) {
      candidates.push_back({static_cast<char>(row), static_cast<char>(cell)});
      all += candidates.back() + "\n";
    }
  }
  ScratchDir dir;
  std::string utf8, cp932;
  // With -c, iconv drops what it cannot convert but keeps the line feed, so an unassigned pair
  // leaves an empty line and the later lines stay in step. It may then exit with 1, which is
  // accepted here.
  ASSERT_EQ(dir.run({"iconv", "-c", "-f", "EUC-JP", "-t", "UTF-8"}, &utf8, all) <= 1, true);
  ASSERT_EQ(dir.run({"iconv", "-c", "-f", "EUC-JP", "-t", "CP932"}, &cp932, all) <= 1, true);
  std::vector<std::string> defined, theirs;
  {
    std::istringstream u(utf8), s(cp932);
    std::string uline, sline;
    for (const std::string& c : candidates) {
      ASSERT_TRUE(std::getline(u, uline) && std::getline(s, sline));
      // The UTF-8 output alone decides whether a pair is defined. A defined pair with an empty
      // CP932 line would stay in the comparison rather than be skipped.
      if (!uline.empty()) {
        defined.push_back(c);
        theirs.push_back(sline);
      }
    }
  }
  // JIS X 0208 has 6879 characters. The floor keeps the test from passing on a nearly empty list.
  ASSERT_GT(defined.size(), 6800u);
  codeset_converter* converter = codeset_converter_create();
  ASSERT_TRUE(codeset_converter_ready(converter, CODESET_EUC_JP));
  // One buffer and size serve every call in both directions, and the test frees the buffer once at
  // the end. A result is therefore copied into a string before the next call can overwrite it.
  char* buffer = nullptr;
  std::size_t size = 0;
  std::vector<std::string> differences;
  CapturedMessages captured;
  for (std::size_t i = 0; i < defined.size(); ++i) {
    std::size_t length = 0;
    const char* sjis = vexdel_convert_line(converter, CODESET_EUC_JP, CODESET_SHIFT_JIS, defined[i].data(), 2,
                                           &buffer, &size, &length);
    std::string ours = sjis != nullptr ? std::string(sjis, length) : "(none)";
    if (ours != theirs[i]) {
      char code[8];
      // The mask undoes sign extension: where char is signed, A1 would otherwise print as FFFFFFA1
      // and not fit in the eight bytes.
      std::snprintf(code, sizeof code, "%02X%02X", defined[i][0] & 0xFF, defined[i][1] & 0xFF);
      differences.push_back(code);
      // Mismatches are collected instead of failing at once, so that one run lists all their
      // codes. They skip the way back, which is only meaningful for the expected Shift-JIS bytes.
      continue;
    }
    const char* back = vexdel_convert_line(converter, CODESET_SHIFT_JIS, CODESET_EUC_JP, ours.data(),
                                           ours.size(), &buffer, &size, &length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, length), defined[i]);
  }
  free(buffer);
  codeset_converter_free(converter);
  EXPECT_EQ(differences, std::vector<std::string>{}) << differences.size();
}

TEST(Codeset, ConversionResultsAndFailures) {
  codeset_converter* converter = codeset_converter_create();
  ASSERT_NE(converter, nullptr);
  char out[8];
  std::size_t written = 0;
  const std::string euc = "\xC6\xFC\xCB\xDC";  // two characters
  EXPECT_EQ(
      codeset_convert(converter, CODESET_EUC_JP, CODESET_SHIFT_JIS, euc.data(), euc.size(), out, 8, &written),
      CODESET_DONE);
  EXPECT_EQ(std::string(out, written), "\x93\xFA\x96\x7B");
  // The result needs four bytes, 93 FA 96 7B, so a capacity of 3 is one byte short. This has its
  // own answer, distinct from a failed conversion.
  EXPECT_EQ(
      codeset_convert(converter, CODESET_EUC_JP, CODESET_SHIFT_JIS, euc.data(), euc.size(), out, 3, &written),
      CODESET_TOO_SMALL);
  {
    CapturedMessages captured;
    const std::string bad = "\xA4";  // a lead byte alone
    // Text that ends in the middle of a character is a failure with a message; the stray byte is
    // not silently dropped.
    EXPECT_EQ(codeset_convert(converter, CODESET_EUC_JP, CODESET_SHIFT_JIS, bad.data(), bad.size(), out, 8,
                              &written),
              CODESET_FAILED);
    EXPECT_EQ(captured.messages,
              (std::vector<Message>{expected(6, ks_codeset_catalogue, KS_CODESET_MSG_FAILED_E_FAIL)}));
  }
  {
    CapturedMessages captured;
    // A JIS X 0212 character has no Shift-JIS form: the line stays as it was.
    const std::string jisx0212 = "x\x8F\xB0\xA1\n";
    char* buffer = nullptr;
    // The length starts at 7 so that the zero checked below must have been written by the call.
    std::size_t size = 0, length = 7;
    EXPECT_EQ(vexdel_convert_line(converter, CODESET_EUC_JP, CODESET_SHIFT_JIS, jisx0212.data(),
                                  jisx0212.size(), &buffer, &size, &length),
              nullptr);
    EXPECT_EQ(length, 0u);
    free(buffer);
    // Two messages are expected in this order: the converter's own failure, then the one that
    // carries the text of the line.
    EXPECT_EQ(
        captured.messages,
        (std::vector<Message>{expected(6, ks_codeset_catalogue, KS_CODESET_MSG_FAILED_E_FAIL),
                              expected(6, vexdel_catalogue, VEXDEL_MSG_CANNOT_CONVERT, jisx0212.c_str())}));
  }
  {
    CapturedMessages captured;
    EXPECT_EQ(
        codeset_convert(nullptr, CODESET_EUC_JP, CODESET_SHIFT_JIS, euc.data(), euc.size(), out, 8, &written),
        CODESET_FAILED);
    EXPECT_EQ(captured.messages,
              (std::vector<Message>{expected(6, ks_codeset_catalogue, KS_CODESET_MSG_NO_CONVERTER)}));
  }
  // Nothing to do between these code sets: no message, no buffer.
  char* buffer = nullptr;
  std::size_t size = 0, length = 0;
  EXPECT_EQ(vexdel_convert_line(converter, CODESET_ASCII, CODESET_SHIFT_JIS, "a", 1, &buffer, &size, &length),
            nullptr);
  EXPECT_EQ(vexdel_convert_line(converter, CODESET_EUC_JP, CODESET_EUC_JP, "a", 1, &buffer, &size, &length),
            nullptr);
  EXPECT_EQ(
      vexdel_convert_line(converter, CODESET_ISO_2022_JP, CODESET_SHIFT_JIS, "a", 1, &buffer, &size, &length),
      nullptr);
  // The buffer began as null, so this one check covers all three calls above.
  EXPECT_EQ(buffer, nullptr);
  // Half-width kana take twice their bytes in EUC-JP: the first size still fits.
  const std::string kana = "\xB1\xB2\xB3";
  // Each kana gains the prefix 8E, so three bytes become six. The buffer is still null, so the
  // call starts without storage.
  const char* euc_kana = vexdel_convert_line(converter, CODESET_SHIFT_JIS, CODESET_EUC_JP, kana.data(),
                                             kana.size(), &buffer, &size, &length);
  ASSERT_NE(euc_kana, nullptr);
  EXPECT_EQ(std::string(euc_kana, length), "\x8E\xB1\x8E\xB2\x8E\xB3");
  free(buffer);
  codeset_converter_free(converter);
}

}  // namespace
