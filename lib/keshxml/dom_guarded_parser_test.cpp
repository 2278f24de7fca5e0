#include "lib/keshxml/dom_guarded_parser.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/xml_memory_budget.h"

namespace Kesh {
namespace {

// A document of every kind of thing the parser builds: namespaces, attributes few and many, nested elements,
// texts long and short, references, CDATA sections long and short, comments and instructions.
std::string every_kind() {
  std::string text = "<?xml version=\"1.0\"?><!-- head --><r xmlns=\"urn:a\" xmlns:b=\"urn:b\" b:x=\"1\">";
  for (int i = 0; i < 200; ++i) {
    text += "<e a=\"" + std::to_string(i) + "&amp;\" b:c=\"v\">t&lt;" + std::to_string(i) +
            "<![CDATA[c]]><?p d?>";
    text += "<b:f/></e>";
  }
  text +=
      "<long>" + std::string(70000, 't') + "</long><long><![CDATA[" + std::string(70000, 'c') + "]]></long>";
  text += "<!--" + std::string(20000, 'm') + "--><v a=\"" + std::string(20000, 'v') + "\"/><many";
  for (int i = 0; i < 500; ++i) {
    text += " b:a" + std::to_string(i) + "=\"&#x1F600;" + std::to_string(i) + "\"";
  }
  text += "/>";
  for (int i = 0; i < 50; ++i) {
    text +=
        "<d" + std::to_string(i % 7) + " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\">";
  }
  for (int i = 49; i >= 0; --i) {
    text += "</d" + std::to_string(i % 7) + ">";
  }
  text += "</r>";
  return text;
}

// Whatever allocation a budget refuses, the parse ends with the refusal (or an error of the document) and
// takes nothing with it: the parser, its document and every block they held go with the parser. The address
// sanitizer's build finds a block freed twice, used after it went or left behind.
TEST(DomGuardedParser, ARefusalAtAnyAllocationEndsTheParseCleanly) {
  const std::string text = every_kind();
  std::size_t refused = 0;
  std::size_t parsed = 0;
  for (std::size_t budget = 4096; budget < (3u << 20) && parsed < 4; budget += budget / 64) {
    DomGuardedParser parser;
    xercesc::HandlerBase errors;
    parser.setErrorHandler(&errors);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "every-kind");
    source.setCopyBufToStream(false);
    try {
      parser.parse_within(source, text.size(), budget);
      ++parsed;
    } catch (const XmlMemoryBudget::Exceeded&) {
      ++refused;
    } catch (const xercesc::SAXParseException&) {
      ADD_FAILURE() << "a parse error at a budget of " << budget;
    }
  }
  EXPECT_GT(refused, 100u);
  EXPECT_EQ(parsed, 4u) << "no budget was large enough";
  DomParser whole(text);
  EXPECT_FALSE(whole.root().is_nil());
}

}  // namespace
}  // namespace Kesh
