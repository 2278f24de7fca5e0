#include "platform/storecommon/xml_parser_setup.h"

#include "platform/storecommon/store_text.h"

#include <gtest/gtest.h>

#include <string>

namespace storecommon {
namespace {

// Every document here would, read by a parser left at its defaults, reach outside its text or grow without
// bound; each one is refused, and the parser still reads a plain document afterwards.
TEST(XmlParserSetup, RefusesDocumentTypesOutsideResourcesAndOversizedDocuments) {
  struct Case {
    const char* name;
    std::string xml;
    const char* failure_has;
  };
  const Case cases[] = {
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><r a='&x;'/>", "line 1"},
      {"external DTD", "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/r.dtd'><r/>", "line 1"},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file:///etc/hostname'> %p;]><r/>", "line 1"},
      {"entity expansion",
       "<!DOCTYPE r [<!ENTITY a 'aaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'>]><r>&c;&c;&c;&c;&c;&c;&c;&c;</r>",
       "line 1"},
      {"oversized", "<r>" + std::string(XmlParserSetup::kMaxDocumentBytes, 'a') + "</r>", "larger than"},
      {"not XML", "report of Q", "line 1"},
  };
  XmlParserSetup parser;
  for (const Case& c : cases) {
    EXPECT_EQ(parser.parse(c.xml.data(), c.xml.size(), "case"), nullptr) << c.name;
    EXPECT_NE(to_utf8(parser.failure()).find(c.failure_has), std::string::npos)
        << c.name << ": " << to_utf8(parser.failure());
  }
  const std::string plain = "<r a='1'><s/></r>";
  xercesc::DOMDocument* document = parser.parse(plain.data(), plain.size(), "plain");
  ASSERT_NE(document, nullptr) << to_utf8(parser.failure());
  EXPECT_EQ(std::u16string(document->getDocumentElement()->getAttribute(u"a")), u"1");
  EXPECT_TRUE(parser.failure().empty());
}

}  // namespace
}  // namespace storecommon
