/*
 * Turns XML text into a tree of XML_Element values and implements the list that holds
 * sub-elements. Parsing first has the parser set-up produce a DOM document, then XmlElementBuilder
 * walks it recursively and copies names, texts and children out as UTF-8. Lists share one vector
 * between copies, and each change goes through own() first, which gives the list a vector of its
 * own if others still use it.
 */
#include "platform/vcstore/base/xml_element.h"

#include "platform/storecommon/xml_parser_setup.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/TransService.hpp>

#include <string>

namespace x = xercesc;

XML_ElementList::XML_ElementList() : entries_(std::make_shared<std::vector<XML_Element>>()) {}

int XML_ElementList::count() const { return static_cast<int>(entries_->size()); }

// The index is not checked here: it must lie between 0 and count() - 1.
const XML_Element& XML_ElementList::at(int index) const { return (*entries_)[static_cast<size_t>(index)]; }

void XML_ElementList::own() {
  // Copies only this level: the copied elements go on sharing their own sub-element lists until
  // those change.
  if (entries_.use_count() > 1) entries_ = std::make_shared<std::vector<XML_Element>>(*entries_);
}

void XML_ElementList::append(const XML_Element& element) {
  own();
  entries_->push_back(element);
}

int XML_ElementList::remove(int index) {
  if (index < 0 || index >= count()) return TBS_ST_INVALID;
  own();
  entries_->erase(entries_->begin() + index);
  return 0;
}

XML_Element::XML_Element() = default;

XML_Element::XML_Element(const char* name, const char* text)
    : null_(false), name_(name ? name : ""), text_(text ? text : "") {}

// Builds elements from the parser's document.
class XmlElementBuilder {
 public:
  // False when the tree is nested deeper than XML_Element::kMaxDepth.
  static bool build(const x::DOMElement* from, int depth, XML_Element& out) {
    // The root comes in at depth 1, so depth 200 is still built and 201 ends the recursion; the
    // false then passes up through each level.
    if (depth > XML_Element::kMaxDepth) return false;
    out = XML_Element(utf8(from->getTagName()).c_str(), "");
    std::string text;
    for (const x::DOMNode* n = from->getFirstChild(); n; n = n->getNextSibling()) {
      switch (n->getNodeType()) {
        case x::DOMNode::TEXT_NODE:
        case x::DOMNode::CDATA_SECTION_NODE: text += utf8(n->getNodeValue()); break;
        case x::DOMNode::ELEMENT_NODE: {
          XML_Element child;
          if (!build(static_cast<const x::DOMElement*>(n), depth + 1, child)) return false;
          out.children_.append(child);
          break;
        }
        default: break;
      }
    }
    // The test for white space looks at the joined text, and text that passes is kept untrimmed: "
    // x " stays as it is, while a line break and two spaces count as none.
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) out.text_ = text;
    return true;
  }

 private:
  static std::string utf8(const XMLCh* text) {
    if (!text || !*text) return std::string();
    x::TranscodeToStr bytes(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(bytes.str()), bytes.length());
  }
};

int XML_Element::parse(const char* text, size_t length, XML_Element& out) {
  return parse(text, length, nullptr, out);
}

int XML_Element::parse(const char* text, size_t length, const char* root_name, XML_Element& out) {
  // Cleared before the first check, so each failing return leaves a null element.
  out = XML_Element();
  if (!text) return TBS_ST_INVALID;
  storecommon::XmlParserSetup parser;
  parser.read_as_utf8_text();
  std::u16string expected;
  // Each byte becomes one UTF-16 unit, which is correct for ASCII names. A null name leaves
  // expected empty, and then any root is accepted.
  for (const char* c = root_name; c != nullptr && *c != '\0'; ++c) expected += static_cast<char16_t>(*c);
  const x::DOMDocument* document = parser.parse(text, length, "request", expected);
  if (!document) {
    std::string why;
    // The message is built as plain ASCII, with each unit outside that range shown as a question
    // mark.
    for (char16_t c : parser.failure()) why += c < 0x80 ? static_cast<char>(c) : '?';
    imsg_print(IMSG_KIND_ERROR, "The XML request cannot be read: %s\n", IMSG_NO_CATALOGUE, why.c_str());
    return TBS_ST_INVALID;
  }
  // Built in a local element, so a tree given up halfway for its depth never reaches out.
  XML_Element root;
  if (!XmlElementBuilder::build(document->getDocumentElement(), 1, root)) {
    imsg_print(IMSG_KIND_ERROR, "The XML request cannot be read: its elements are nested deeper than %d.\n",
               IMSG_NO_CATALOGUE, kMaxDepth);
    return TBS_ST_INVALID;
  }
  out = root;
  return 0;
}
