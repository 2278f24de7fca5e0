// The native character set comes from its setting, UTF-8 without it.
#include "platform/nativecs/native_charset.h"

#include <gtest/gtest.h>
#include <cstdlib>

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

}  // namespace
