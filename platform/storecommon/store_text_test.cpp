#include "platform/storecommon/store_text.h"

#include "platform/storecommon/xml_parser_setup.h"

#include <gtest/gtest.h>

#include <string>

namespace storecommon {
namespace {

// Escaped texts read back through the parser are the texts that were written: markup characters, carriage
// returns, tabs, line feeds and characters beyond the basic plane included. As an attribute value they read
// back the same but for a raw line feed or tab, which a parser turns into a space.
TEST(StoreText, EscapedTextsReadBackExactly) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string escaped;
    bool same_as_attribute;
  };
  const Case cases[] = {
      {"empty", u"", u"", true},
      {"plain", u"Headline", u"Headline", true},
      {"markup", u"a&b<c>d\"e'f", u"a&amp;b&lt;c&gt;d&quot;e'f", true},
      {"carriage returns", u"one\rtwo\r", u"one&#13;two&#13;", true},
      {"line ends", u"one\r\ntwo\n", u"one&#13;\ntwo\n", false},
      {"tab", u"a\tb", u"a\tb", false},
      {"beyond the basic plane", u"caf\u00e9 \U0001F600", u"caf\u00e9 \U0001F600", true},
      {"entity text stays text", u"&amp;", u"&amp;amp;", true},
  };
  XmlParserSetup parser;
  for (const Case& c : cases) {
    std::u16string escaped = u"kept:";
    ASSERT_TRUE(xml_escape(c.text, escaped)) << c.name;
    EXPECT_EQ(escaped, u"kept:" + c.escaped) << c.name;
    const std::string xml = to_utf8(u"<r a=\"" + c.escaped + u"\">" + c.escaped + u"</r>");
    xercesc::DOMDocument* document = parser.parse(xml.data(), xml.size(), "case");
    ASSERT_NE(document, nullptr) << c.name << ": " << to_utf8(parser.failure());
    EXPECT_EQ(std::u16string(document->getDocumentElement()->getAttribute(u"a")) == c.text,
              c.same_as_attribute)
        << c.name;
    EXPECT_EQ(std::u16string(document->getDocumentElement()->getTextContent()), c.text) << c.name;
  }
}

// A character XML 1.0 cannot carry is refused; what came before it is in the output.
TEST(StoreText, CharactersXmlCannotCarryAreRefused) {
  const char16_t refused[] = {0x0000, 0x0001, 0x0008, 0x000B, 0x000C, 0x001B, 0x001F, 0xFFFE, 0xFFFF};
  for (char16_t c : refused) {
    std::u16string out;
    EXPECT_FALSE(xml_escape(u"a<" + std::u16string(1, c) + u"b", out)) << static_cast<int>(c);
    EXPECT_EQ(out, u"a&lt;") << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace storecommon
