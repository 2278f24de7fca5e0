/*
 * Checks XML parsing and the value behaviour of element trees. Parsed trees are turned into one
 * line of text by shape(), so a whole tree is compared with a single string, and nested() makes
 * documents of a chosen depth to test both sides of the limit. Refused documents are also checked
 * for their printed reason and for a result reset to null.
 */
#include "platform/vcstore/base/xml_element.h"

#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/base/tbs_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The element tree as one line: name, "=" and the text when there is one, then the sub-elements in brackets.
std::string shape(const XML_Element& e) {
  std::string out = e.name();
  if (*e.text()) out += std::string("=") + e.text();
  if (e.children().count() > 0) {
    out += "[";
    // Recurses into each sub-element in list order, so a wrong order changes the string: r holding
    // a with text x and an empty b gives r[a=x,b].
    for (int i = 0; i < e.children().count(); ++i) out += (i ? "," : "") + shape(e.children().at(i));
    out += "]";
  }
  return out;
}

// A depth of 2 gives two opening tags followed by two closing ones, with the innermost element at
// depth 2.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XmlElement, ParsesNamesTextsAndSubElementsInOrder) {
  struct Case {
    const char* title;
    std::string xml;
    std::string shape;
  };
  const Case cases[] = {
      {"names keep their prefix", "<xmlreq:request><xmlreq:name>XmlEcho</xmlreq:name></xmlreq:request>",
       "xmlreq:request[xmlreq:name=XmlEcho]"},
      {"indentation is no text", "<r>\n  <a>x</a>\n  <b/>\n</r>", "r[a=x,b]"},
      {"text is kept byte for byte", "<r><a> x \n y </a></r>", "r[a= x \n y ]"},
      {"entities, character references and CDATA", "<r>&amp;&lt;&gt;&quot;&apos;&#65;<![CDATA[<c>]]></r>",
       "r=&<>\"'A<c>"},
      {"text around sub-elements joins", "<r>x<a/>y</r>", "r=xy[a]"},
      {"comments and processing instructions are skipped", "<r><!-- c --><?pi x?><a/></r>", "r[a]"},
      {"UTF-8 stays UTF-8", "<r>\xc3\xa9</r>", "r=\xc3\xa9"},
      {"an XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "r"},
      {"the deepest nesting accepted", nested(XML_Element::kMaxDepth), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    XML_Element root;
    ASSERT_EQ(XML_Element::parse(c.xml.data(), c.xml.size(), root), 0);
    EXPECT_FALSE(root.is_null());
    // The deepest document has no expected shape in the table; for it, being parsed without an
    // error is the whole check.
    if (!c.shape.empty()) {
      EXPECT_EQ(shape(root), c.shape);
    }
  }
}

// Nothing outside the text is ever loaded; every refusal is 1072 with the reason printed, and a null result.
TEST(XmlElement, RefusesWhatTheParserMustNotLoadOrWalk) {
  const struct {
    const char* title;
    std::string xml;
  } cases[] = {
      {"internal entity", "<!DOCTYPE r [<!ENTITY x 'y'>]><r>&x;</r>"},
      {"outside entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>"},
      {"outside DTD", "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/r.dtd'><r/>"},
      {"undeclared entity", "<r>&x;</r>"},
      {"not well formed", "<r><a></r>"},
      {"empty", ""},
      {"nested too deep", nested(XML_Element::kMaxDepth + 1)},
      {"nested far too deep", nested(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A new capture for each case, so a message printed for an earlier document cannot satisfy the
    // check below.
    SUM_ImsgRedirector capture;
    // Starts as a non-null element with content, so the null result shows that parse cleared it.
    XML_Element root("old", "text");
    EXPECT_EQ(XML_Element::parse(c.xml.data(), c.xml.size(), root), TBS_ST_INVALID);
    EXPECT_TRUE(root.is_null());
    EXPECT_NE(std::string(capture.text()).find("The XML request cannot be read: "), std::string::npos)
        << capture.text();
  }
}

// Copies share their entries until one changes: a change never reaches another copy.
TEST(XmlElement, CopiesAreIndependentValues) {
  XML_Element root("r", "");
  root.children().append(XML_Element("a", "1"));
  root.children().append(XML_Element("b", "2"));
  XML_Element copy = root;
  // The first change gives copy a vector of its own; the append after it finds that vector
  // unshared and adds to it directly. The root keeps a and b throughout.
  EXPECT_EQ(copy.children().remove(0), 0);
  copy.children().append(XML_Element("c", "3"));
  EXPECT_EQ(shape(root), "r[a=1,b=2]");
  EXPECT_EQ(shape(copy), "r[b=2,c=3]");
  // The copy now holds two entries, so index 2 is the first one past the end.
  EXPECT_EQ(copy.children().remove(2), TBS_ST_INVALID);
  EXPECT_EQ(copy.children().remove(-1), TBS_ST_INVALID);
  EXPECT_TRUE(XML_Element().is_null());
  EXPECT_STREQ(XML_Element().name(), "");
}

}  // namespace
