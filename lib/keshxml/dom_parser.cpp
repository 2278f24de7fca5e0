/*
 * Parses an XML text with a DomGuardedParser when its root is first asked for, and lets callers
 * walk the result through light Elem and Attribute handles. The text is held as bytes; root()
 * parses it once and later calls answer from the same document. Handles point into the parser's
 * document, so they must not be used after the DomParser is cleared, given another text, assigned
 * to or destroyed. Nil handles stand for "nothing found" and raise an error when navigated or
 * read. What the parser throws is turned into errors of the keshxml catalog, and a failed parse
 * leaves the object unparsed, so the next root() tries again.
 */
#include "lib/keshxml/dom_parser.h"

#include <malloc.h>

#include <utility>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "lib/keshxml/dom_guarded_parser.h"
#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/xerces_startup.h"
#include "lib/keshxml/xml_doc.h"
#include "lib/keshxml/xml_memory_budget.h"
#include "lib/keshxml/xml_nav_errors.h"
#include "lib/keshxml/xml_parse_guard.h"
#include "lib/keshxml/xml_text.h"
#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

// The namespace XML binds to xmlns declarations; next_attr() compares against it to keep
// declarations out of the attributes it hands out.
const char16_t DomParser::XMLNS_NAMESPACE[] = u"http://www.w3.org/2000/xmlns/";

namespace {

using Arg = UMessage::Arg;

// Names the in-memory source for Xerces. The text comes from the buffer, so nothing is opened
// under this name.
const char k_system_id[] = "some-fake-system-id???";

// Raises catalog message `entry` with up to three arguments, filling the other seven of the
// message's ten places with nil. It does not return, which is why the handlers in parse() need
// nothing after it.
[[noreturn]] void raise_parse_failure(int entry, const Arg& a1 = Arg::nil, const Arg& a2 = Arg::nil,
                                      const Arg& a3 = Arg::nil) {
  RuntimeException::raise(UMessage(keshxml_catalog, entry, a1, a2, a3, Arg::nil, Arg::nil, Arg::nil, Arg::nil,
                                   Arg::nil, Arg::nil, Arg::nil));
}

UString node_namespace(const xercesc::DOMNode* node) { return xml_to_ustring(node->getNamespaceURI()); }

// Looks up the vocabulary id by namespace and local name, so the prefix a document chose plays no
// part. A tag outside the vocabulary gives 0.
XmlTag::Id node_tag(const xercesc::DOMNode* node) {
  return XmlTag::lookup(node_namespace(node), xml_to_ustring(node->getLocalName())).id();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// DomParser::Attribute

DomParser::Attribute::~Attribute() = default;

// The id is looked up on first use and kept. 0 also means "not looked up yet", so a tag outside
// the vocabulary is looked up again at each call.
XmlTag::Id DomParser::Attribute::tag() const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_attribute("DomParser::Attribute::tag()");
  }
  if (m_tag == XmlTag::Id(0)) {
    m_tag = node_tag(m_node);
  }
  return m_tag;
}

UString DomParser::Attribute::data() const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_attribute("DomParser::Attribute::data()");
  }
  return xml_to_ustring(m_node->getValue());
}

// A nil attribute is refused inside tag(), before any comparison.
void DomParser::Attribute::match(XmlTag::Id id) const {
  const XmlTag::Id actual = tag();
  if (actual != id) {
    xml_nav_raise_attr_mismatch(id, actual);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// DomParser::Elem

DomParser::Elem::Elem(const Elem& other) : m_node(other.m_node), m_tag(other.m_tag) {}

DomParser::Elem::~Elem() = default;

XmlTag::Id DomParser::Elem::tag() const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::tag()");
  }
  if (m_tag == XmlTag::Id(0)) {
    m_tag = node_tag(m_node);
  }
  return m_tag;
}

// Joins the text of the direct children in document order and shows a child element as its start
// tag alone, without its content. For <a>x<b>yy</b>z</a> the result is "x<b>z": 1 + (2 + 1) + 1 =
// 5 units.
UString DomParser::Elem::data() const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::data()");
  }
  // Measured first and built in place: a long text, held in several nodes, is copied once.
  std::size_t length = 0;
  for (const xercesc::DOMNode* child = m_node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    switch (child->getNodeType()) {
      case xercesc::DOMNode::TEXT_NODE:
      // A long CDATA section's node is empty and its text lies beside it, so the node's own length
      // would count 0. Measuring and appending both go through DomGuardedParser for that reason.
      case xercesc::DOMNode::CDATA_SECTION_NODE: length += DomGuardedParser::text_length(child); break;
      case xercesc::DOMNode::ELEMENT_NODE:
        // The 2 is for the angle brackets; the name includes any prefix, as it does when appended
        // below.
        length += 2 + xercesc::XMLString::stringLen(child->getNodeName());
        break;
      default: break;
    }
  }
  UString text;
  text.reserve(static_cast<unsigned int>(length));
  for (const xercesc::DOMNode* child = m_node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    switch (child->getNodeType()) {
      case xercesc::DOMNode::TEXT_NODE:
      case xercesc::DOMNode::CDATA_SECTION_NODE: DomGuardedParser::append_text(child, text); break;
      case xercesc::DOMNode::ELEMENT_NODE:
        text.push_back(u'<');
        text.append(child->getNodeName());
        text.push_back(u'>');
        break;
      default: break;
    }
  }
  return text;
}

// Child elements, text and CDATA sections count as content, and white space is text too. The
// parser makes no nodes for comments and processing instructions, so an element holding just those
// is empty.
bool DomParser::Elem::is_empty() const {
  // A nil element here would come from a caller that did not check opt_child()'s answer on a client's
  // document: it is refused like every other operation on the nil element, not dereferenced.
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::is_empty()");
  }
  for (const xercesc::DOMNode* child = m_node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    switch (child->getNodeType()) {
      case xercesc::DOMNode::ELEMENT_NODE:
      case xercesc::DOMNode::TEXT_NODE:
      case xercesc::DOMNode::CDATA_SECTION_NODE: return false;
      default: break;
    }
  }
  return true;
}

// Steps through the child elements, skipping text, with the position kept in this handle.
DomParser::Elem DomParser::Elem::next_child() {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::next_child()");
  }
  xercesc::DOMNode* node = m_cursor == nullptr ? m_node->getFirstChild() : m_cursor->getNextSibling();
  while (node != nullptr && node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    node = node->getNextSibling();
  }
  // At the end the cursor becomes null again, so a call after the nil answer starts over at the
  // first child. A loop must stop at the first nil.
  m_cursor = node;
  if (node == nullptr) {
    return Elem();
  }
  return Elem(static_cast<xercesc::DOMElement*>(node), XmlTag::Id(0));
}

// Hands out the attributes from the last index of the map down to 0, leaving out xmlns
// declarations. With three attributes the indexes are 2, 1, 0; the index then stays at -1, so
// further calls keep answering nil, unlike next_child().
DomParser::Attribute DomParser::Elem::next_attr() {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::next_attr()");
  }
  if (!m_node->hasAttributes()) {
    return Attribute();
  }
  // Fetched once per handle: setting the index again on a later call would restart the walk.
  if (m_attr_map == nullptr) {
    m_attr_map = m_node->getAttributes();
    m_attr_index = static_cast<long>(m_attr_map->getLength()) - 1;
  }
  while (m_attr_index >= 0) {
    auto* attr = static_cast<xercesc::DOMAttr*>(m_attr_map->item(static_cast<XMLSize_t>(m_attr_index--)));
    if (!xercesc::XMLString::equals(attr->getNamespaceURI(), XMLNS_NAMESPACE)) {
      return Attribute(attr);
    }
  }
  return Attribute();
}

DomParser::Elem DomParser::Elem::child() const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::child()");
  }
  xercesc::DOMElement* first = m_node->getFirstElementChild();
  if (first == nullptr) {
    xml_nav_raise_no_children(tag());
  }
  return Elem(first, XmlTag::Id(0));
}

// The mandatory form of opt_child(): absence raises an error naming both the wanted child and this
// element.
DomParser::Elem DomParser::Elem::child(XmlTag::Id id) const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::child()");
  }
  Elem found = opt_child(id);
  if (found.is_nil()) {
    xml_nav_raise_missing_child(id, tag());
  }
  return found;
}

// Finds the first direct child element with the wanted name and namespace, or answers nil. The id
// is translated to strings once, so the loop compares names without a vocabulary lookup for each
// child.
DomParser::Elem DomParser::Elem::opt_child(XmlTag::Id id) const {
  if (m_node == nullptr) {
    xml_nav_raise_nil_element("DomParser::Elem::opt_child()");
  }
  const XmlTag& wanted = XmlTag::lookup(id);
  const std::u16string name = xml_u16(wanted.simple_name());
  const std::u16string uri = xml_u16(wanted.ns());
  for (xercesc::DOMElement* child = m_node->getFirstElementChild(); child != nullptr;
       child = child->getNextElementSibling()) {
    // Xerces gives a null URI to an element in no namespace; it is compared as the empty string.
    const XMLCh* child_uri = child->getNamespaceURI();
    if (name == child->getLocalName() && uri == (child_uri == nullptr ? u"" : child_uri)) {
      // The id is already known here, so the handle carries it and tag() need not look it up.
      return Elem(child, id);
    }
  }
  return Elem();
}

void DomParser::Elem::match(XmlTag::Id id) const {
  const XmlTag::Id actual = tag();
  if (actual != id) {
    xml_nav_raise_elem_mismatch(id, actual);
  }
}

void DomParser::Elem::check_is_empty(bool expected) const {
  const bool actual = is_empty();
  if (actual != expected) {
    xml_nav_raise_is_empty_mismatch(tag(), expected, actual);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// DomParser

DomParser::DomParser() { make_parser(); }

DomParser::DomParser(std::string bytes) : m_text(std::move(bytes)) { make_parser(); }

DomParser::DomParser(const XmlDoc& doc) : m_text(doc.byte_array()) { make_parser(); }

// Copies the text and not the document: the copy parses for itself, and handles taken from the
// other object stay tied to that object.
DomParser::DomParser(const DomParser& other) : m_text(other.m_text) { make_parser(); }

// Self-assignment is left alone, as clear() would drop a parsed document and the handles into it.
DomParser& DomParser::operator=(const DomParser& other) {
  if (this != &other) {
    clear();
    m_text = other.m_text;
  }
  return *this;
}

DomParser::~DomParser() {
  // The parse of a large document leaves what it took free in the allocator's arena of the thread that
  // parsed it, where only that arena's next allocations find it: a server whose workers each parsed one
  // would keep as many. Once the document is gone, the free memory is handed back to the system.
  const bool large = m_error_handler != nullptr && m_text.size() >= k_trim_after_bytes;
  // The parser goes before the error handler, to which it holds a plain pointer.
  m_parser.reset();
  m_error_handler.reset();
  // Swapping with an empty string releases the text's buffer, which clear() on the string need not
  // do, so that the trim below can hand it back too.
  std::string().swap(m_text);
  if (large) malloc_trim(0);
}

void DomParser::make_parser() {
  if (!xerces_startup_ready()) {
    raise_parse_failure(KESHXML_MSG_XERCES_INIT_FAILED);
  }
  m_parser = std::make_unique<DomGuardedParser>();
}

void DomParser::set_xml_doc_text(const std::string& bytes) {
  clear();
  m_text = bytes;
}

// Replaces a used parser with a fresh one and keeps the text. The error handler exists from the
// start of parse(), so it marks a parser as used even when its parse failed; an unused parser is
// kept.
void DomParser::clear() {
  if (m_error_handler) {
    m_parser.reset();
    m_error_handler.reset();
    m_parsed = false;
    make_parser();
  }
}

DomParser::Elem DomParser::root() {
  if (!m_parsed) {
    // A failed parse leaves a partial document behind; asking again parses the text afresh and so raises
    // the same failure again.
    clear();
    parse(XmlTag::Id(0));
  }
  return Elem(m_parser->getDocument()->getDocumentElement(), XmlTag::Id(0));
}

// Passing the expected root into the parse stops a wrong document at its first start tag instead
// of building it whole.
DomParser::Elem DomParser::root(XmlTag::Id expected) {
  if (!m_parsed) {
    clear();
    parse(expected);
  }
  Elem found(m_parser->getDocument()->getDocumentElement(), XmlTag::Id(0));
  if (found.is_nil()) {
    xml_nav_raise_nil_element("DomParser::root()");
  }
  // Still needed after a parse that checked the root: the document may have been parsed earlier by
  // root() or for another id.
  found.match(expected);
  return found;
}

// Runs one parse on a fresh parser; both root() forms call clear() first. An `expected` of 0
// accepts any root.
void DomParser::parse(XmlTag::Id expected) {
  // HandlerBase ignores warnings and plain errors and throws on fatal ones, which brings malformed
  // text to the SAXParseException handler below.
  m_error_handler = std::make_unique<xercesc::HandlerBase>();
  m_parser->setErrorHandler(m_error_handler.get());
  m_parser->expect_root(expected);
  // Refused before Xerces reads a byte, so there is no position to report and line and column are
  // given as 0.
  if (m_text.size() > XmlParseGuard::max_document_size) {
    raise_parse_failure(KESHXML_MSG_XERCES_SAX_PARSE_EXCEPTION, Arg(0L), Arg(0L),
                        Arg(XmlParseGuard::oversized_input_text()));
  }
  // The last argument leaves the buffer with m_text, which must stay unchanged until the parse
  // returns.
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(m_text.data()), m_text.size(),
                                    k_system_id, false);
  // The stream reads the text where it lies instead of a copy of its own.
  source.setCopyBufToStream(false);
  // The bytes are the text's UTF-8: read so whatever encoding the document's declaration names, so that its
  // characters are taken as sent (and bytes that are not UTF-8 fail the parse).
  source.setEncoding(xercesc::XMLUni::fgUTF8EncodingString);
  const std::size_t budget = XmlMemoryBudget::for_document(m_text.size());
  try {
    m_parser->parse_within(source, m_text.size(), budget);
  } catch (const XmlMemoryBudget::Exceeded& e) {
    raise_parse_failure(KESHXML_MSG_XERCES_SAX_PARSE_EXCEPTION, Arg(e.line), Arg(e.column),
                        Arg("document needs more than " + std::to_string(budget) + " bytes of memory"));
  } catch (const xercesc::XMLException& e) {
    raise_parse_failure(KESHXML_MSG_XERCES_XML_EXCEPTION, Arg(static_cast<int>(e.getCode())),
                        Arg(static_cast<int>(e.getSrcLine())), Arg(xml_to_ustring(e.getMessage())));
  } catch (const xercesc::DOMException& e) {
    raise_parse_failure(KESHXML_MSG_XERCES_DOM_EXCEPTION, Arg(static_cast<int>(e.code)),
                        Arg(xml_to_ustring(e.getMessage())));
  } catch (const xercesc::SAXParseException& e) {
    // The guarded parser reports an unexpected root with the same exception type as a syntax
    // error; its flag tells them apart, so the caller gets the mismatch error that match() would
    // raise.
    if (m_parser->root_refused()) {
      xml_nav_raise_elem_mismatch(expected, m_parser->root_found());
    }
    raise_parse_failure(KESHXML_MSG_XERCES_SAX_PARSE_EXCEPTION, Arg(static_cast<long>(e.getLineNumber())),
                        Arg(static_cast<long>(e.getColumnNumber())), Arg(xml_to_ustring(e.getMessage())));
  } catch (...) {
    raise_parse_failure(KESHXML_MSG_XERCES_UNKNOWN_EXCEPTION);
  }
  // Reached when the parse returned normally; after any failure the flag stays false and root()
  // does not hand out the partial document.
  m_parsed = true;
}

}  // namespace Kesh
