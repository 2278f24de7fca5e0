// Character sets: the native set follows its setting, conversions stop at the first byte they cannot
// convert and name its offset.
#include "platform/vcstore/base/i18n.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// Sets DUVIRAD_NATIVE_CHARSET for one test and unsets it after.
class NativeSet : public ::testing::Test {
 protected:
  // Overwrites the value already there, so the case table can change the native set on each pass
  // of one test.
  void use(const char* name) { setenv("DUVIRAD_NATIVE_CHARSET", name, 1); }
  void TearDown() override { unsetenv("DUVIRAD_NATIVE_CHARSET"); }
};

struct Result {
  int code;
  size_t offset;
  std::string bytes;
};

// Starts the offset at 0 and the bytes empty, so a success case expects offset 0 and a failing one
// expects whatever offset the call reports.
Result convert(int from, const std::string& in, int to) {
  char* out = nullptr;
  size_t out_length = 0;
  Result r{0, 0, ""};
  r.code = i18n_iconv_easy_ex(i18n_charset_open_special(from), in.data(), in.size(), &r.offset,
                              i18n_charset_open_special(to), &out, &out_length);
  // Copies by length rather than up to a zero byte, as UTF-16 output holds zero bytes inside the
  // text.
  if (out) r.bytes.assign(out, out_length);
  i18n_iconv_free(out);
  return r;
}

TEST_F(NativeSet, ConversionsStopAtTheFirstBadByte) {
  struct Case {
    const char* name;
    const char* native;
    // Special codes for `from` and `to`: 0 is the native set named by `native`, 1 UTF-8, 2 UTF-16.
    int from;
    std::string in;
    int to;
    int code;
    size_t offset;
    std::string out;
  };
  // Offsets count input bytes, not characters: "\xc3\xa9" takes two bytes, so the character after
  // it fails at 2 and not 1. Where a literal is split before "c" or "d", the split ends the hex
  // escape, which would otherwise take the letter as another digit. The UTF-16 row gives its
  // length, 4, because the text holds zero bytes.
  const Case cases[] = {
      {"utf-8 to latin-1", "ISO-8859-1", 1, "caf\xc3\xa9", 0, 0, 0, "caf\xe9"},
      {"a non-latin-1 character", "ISO-8859-1", 1,
       "ab\xe2\x82\xac"
       "c",
       0, I18N_ERR_UNMAPPABLE, 2, ""},
      {"after a two-byte character", "ISO-8859-1", 1, "\xc3\xa9\xe4\xb8\x96", 0, I18N_ERR_UNMAPPABLE, 2, ""},
      {"a bad utf-8 byte", "ISO-8859-1", 1,
       "abc\xff"
       "d",
       0, I18N_ERR_BAD_INPUT, 3, ""},
      {"a cut utf-8 end", "ISO-8859-1", 1, "ab\xe2\x82", 0, I18N_ERR_TRUNCATED, 2, ""},
      {"latin-1 to utf-8", "ISO-8859-1", 0, "\xe9t\xe9", 1, 0, 0, "\xc3\xa9t\xc3\xa9"},
      {"the default native set is utf-8", "", 1, "\xe4\xb8\x96", 0, 0, 0, "\xe4\xb8\x96"},
      {"utf-16 of the host", "", 1, "A\xc3\xa9", 2, 0, 0, std::string("A\0\xe9\0", 4)},
      {"an unknown native set", "no-such-set", 1, "a", 0, I18N_ERR_NO_CONVERTER, 0, ""},
      {"empty input", "ISO-8859-1", 1, "", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.native);
    Result r = convert(c.from, c.in, c.to);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.bytes, c.out);
  }
}

TEST_F(NativeSet, TheEasyFormAndTheNames) {
  use("ISO-8859-1");
  EXPECT_STREQ(i18n_charset_get_name(i18n_charset_open_special(0)), "ISO-8859-1");
  EXPECT_STREQ(i18n_charset_get_name(i18n_charset_open_special(1)), "UTF-8");
  size_t length = 0;
  char* out =
      i18n_iconv_easy(i18n_charset_open_special(1), "\xc3\xa9", 2, i18n_charset_open_special(0), 0, &length);
  // Stops the test on NULL, since the next line builds a string from the buffer.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out, length), "\xe9");
  i18n_iconv_free(out);
  // The euro sign has no byte in ISO-8859-1, so this form answers NULL where the other one answers
  // an error code.
  EXPECT_EQ(i18n_iconv_easy(i18n_charset_open_special(1), "\xe2\x82\xac", 3, i18n_charset_open_special(0), 0,
                            &length),
            nullptr);
  // 3 is the first code past the special ones.
  EXPECT_EQ(i18n_charset_open_special(3), nullptr);
}

}  // namespace
