#include "platform/storecommon/xml_parser_setup.h"

#include "platform/storecommon/store_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// Elements, attributes and the parser's memory are counted as the parse goes; a document over a limit is
// refused, and the next document is counted afresh.
TEST(XmlParserSetup, RefusesDocumentsOverTheirCountsOrTheirMemory) {
  const auto empty_elements = [](int count) {
    std::string text = "<r>";
    for (int i = 1; i < count; ++i) text += "<e/>";
    return text + "</r>";
  };
  struct Case {
    const char* name;
    const char* max_elements;  // KESHXML_MAX_ELEMENTS, nullptr: unset
    std::string xml;
    const char* failure_has;  // nullptr: parses
  };
  const Case cases[] = {
      {"elements beyond the default", nullptr, empty_elements(100001), "more than 100000 elements"},
      {"elements at the default", nullptr, empty_elements(100000), nullptr},
      {"elements beyond the setting", "3", "<r><e/><e/><e/></r>", "more than 3 elements"},
      {"attributes beyond the default", nullptr,
       "<r>" +
           [] {
             std::string many;
             for (int i = 0; i < 12501; ++i) many += "<e a='1' b='2' c='3' d='4'/>";
             return many;
           }() +
           "</r>",
       "more than 50000 attributes"},
      {"memory beyond the budget", "1000000", empty_elements(500000), "bytes of memory"},
      {"a plain document afterwards", nullptr, "<r a='1'><s/></r>", nullptr},
  };
  XmlParserSetup parser;
  for (const Case& c : cases) {
    if (c.max_elements != nullptr) {
      setenv("KESHXML_MAX_ELEMENTS", c.max_elements, 1);
    } else {
      unsetenv("KESHXML_MAX_ELEMENTS");
    }
    xercesc::DOMDocument* document = parser.parse(c.xml.data(), c.xml.size(), "case");
    if (c.failure_has == nullptr) {
      EXPECT_NE(document, nullptr) << c.name << ": " << to_utf8(parser.failure());
    } else {
      EXPECT_EQ(document, nullptr) << c.name;
      EXPECT_NE(to_utf8(parser.failure()).find(c.failure_has), std::string::npos)
          << c.name << ": " << to_utf8(parser.failure());
    }
  }
  unsetenv("KESHXML_MAX_ELEMENTS");

  // A root other than the one named is refused before the rest, however broken, is read.
  const std::string other_root = "<other>" + empty_elements(200000) + "<unclosed>";
  EXPECT_EQ(parser.parse(other_root.data(), other_root.size(), "request", u"xmlreq:request"), nullptr);
  EXPECT_EQ(to_utf8(parser.failure()), "the root element is not xmlreq:request");
  const std::string request = "<xmlreq:request><xmlreq:name>n</xmlreq:name></xmlreq:request>";
  EXPECT_NE(parser.parse(request.data(), request.size(), "request", u"xmlreq:request"), nullptr)
      << to_utf8(parser.failure());
}

}  // namespace
}  // namespace storecommon
