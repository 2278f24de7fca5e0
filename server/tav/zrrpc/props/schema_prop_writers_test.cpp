#include "server/tav/zrrpc/props/schema_prop_writers.h"

#include <string>

#include <gtest/gtest.h>

#include "server/tav/zrrpc/ustring_text.h"

namespace {

// Object-model texts read as UTF-8 the way a server string of them reads: up to the first zero unit, and
// empty when what is left holds a broken surrogate.
TEST(OmUtf8, ReadsTheTextAsAServerStringDoes) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"plain", u"Headline", "Headline"},
      {"accented", u"D\u00e9faut \u20ac",
       "D\xC3\xA9"
       "faut \xE2\x82\xAC"},
      {"pair", {u'x', 0xD83D, 0xDE00}, "x\xF0\x9F\x98\x80"},
      {"stops at zero", {u'a', 0, u'b'}, "a"},
      {"lone surrogate", {u'a', 0xDC00}, ""},
      {"lone surrogate after zero", {u'a', 0, 0xDC00}, "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZrRpc::om_utf8(c.text), c.bytes) << c.what;
    EXPECT_EQ(ZrRpc::om_utf8(c.text), ZrRpc::utf8_text(Kesh::UString(c.text))) << c.what;
  }
}

}  // namespace
