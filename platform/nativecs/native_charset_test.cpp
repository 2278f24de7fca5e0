// The native character set comes from its setting, UTF-8 without it, by any name or alias ICU knows for it;
// a name ICU does not know is refused with the settings a server checks before it starts.
#include "platform/nativecs/native_charset.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/envsettings/env_setting.h"

namespace {

TEST(NativeCharset, TheSettingNamesItAndUtf8IsTheDefault) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* charset;
  };
  const Case cases[] = {
      {nullptr, "UTF-8"}, {"", "UTF-8"}, {"ISO-8859-1", "ISO-8859-1"}, {"windows-1252", "windows-1252"}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("DUVIRAD_NATIVE_CHARSET", c.value, 1);
    else
      unsetenv("DUVIRAD_NATIVE_CHARSET");
    EXPECT_EQ(duvirad_native_charset(), c.charset);
  }
  unsetenv("DUVIRAD_NATIVE_CHARSET");
}

TEST(NativeCharset, AnyNameOrAliasOfASetIsThatSetAndAnUnknownOneIsRefused) {
  struct Case {
    const char* value;
    const char* same_as;  // a set it is; nullptr: a name ICU does not know
  };
  const Case cases[] = {{"sjis", "Shift_JIS"},    {"cp932", "Shift_JIS"},     {"windows-31j", "Shift_JIS"},
                        {"latin1", "ISO-8859-1"}, {"cp1252", "windows-1252"}, {"utf8", "UTF-8"},
                        {"klingon", nullptr},     {"UTF-8x", nullptr}};
  for (const Case& c : cases) {
    setenv("DUVIRAD_NATIVE_CHARSET", c.value, 1);
    std::string refused;
    for (const std::string& refusal : envsettings::refused_settings()) refused += refusal;
    if (c.same_as != nullptr) {
      EXPECT_TRUE(duvirad_native_charset_is(c.same_as)) << c.value;
      EXPECT_EQ(duvirad_converter_name(c.value), duvirad_converter_name(c.same_as)) << c.value;
      EXPECT_FALSE(duvirad_native_charset_is("EUC-JP")) << c.value;
      EXPECT_EQ(refused, "") << c.value;
    } else {
      EXPECT_EQ(duvirad_converter_name(c.value), "") << c.value;
      EXPECT_FALSE(duvirad_native_charset_is(c.value)) << c.value;
      EXPECT_EQ(refused,
                std::string("the setting DUVIRAD_NATIVE_CHARSET names no character set ICU knows (\"") +
                    c.value + "\")")
          << c.value;
    }
  }
  unsetenv("DUVIRAD_NATIVE_CHARSET");
}

}  // namespace
