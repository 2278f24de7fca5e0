/*
 * Turns Xerces scan events into element records, one step at a time. step() lets the scanner go on
 * by one piece; during that call Xerces runs the callbacks below on the same object, which append
 * children and text to the innermost open record. An exception raised in a callback leaves through
 * step(), which then marks the parse as failed for good. m_open mirrors the nesting of the
 * document and must be pushed and popped once for each element that is not empty.
 */
#include "lib/keshxml/sax_parser_impl.h"

#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/xml_text.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

using Arg = UMessage::Arg;

[[noreturn]] void raise_scanner_error(const UString& text) {
  StateException::raise(UMessage(keshxml_catalog, KESHXML_MSG_SAX_SCANNER_ERROR, Arg(text), Arg::nil));
}

}  // namespace

void SaxParser::ElemImpl::read_children() {
  // The queue is tested rather than has_children, which stays true after earlier children were
  // consumed. A closed element must not step, as that would read past its end.
  while (children.empty() && open) {
    parser->step();
  }
}

SaxParser::ParserImpl::ParserImpl(std::istream& stream) : m_source(stream) {
  XmlParseGuard::configure(*this);
  installAdvDocHandler(this);
  setErrorHandler(&m_error_route);
  // The scanner reports a document type only while a DTD handler is set; doctypeDecl() refuses it.
  setDTDHandler(&m_error_route);
}

SaxParser::ParserImpl::~ParserImpl() {
  // A parse stopped half-way still holds its reader; resetting releases it.
  if (m_started && !m_failed) {
    try {
      parseReset(m_token);
    } catch (...) {
    }
  }
}

void SaxParser::ParserImpl::step() {
  if (m_failed) {
    StateException::raise(UMessage(keshxml_catalog, KESHXML_MSG_NOT_VALID_XML_STREAM, Arg::nil, Arg::nil));
  }
  bool more = false;
  try {
    if (!m_started) {
      m_started = true;
      more = parseFirst(m_source, m_token);
    } else {
      more = parseNext(m_token);
    }
  } catch (...) {
    // Xerces has dropped its reader; nothing more can be read from this document.
    m_failed = true;
    throw;
  }
  // Callers step only while the root is missing or an element is open, so a document that ends
  // here is an error too.
  if (!more) {
    m_failed = true;
    StateException::raise(UMessage(keshxml_catalog, KESHXML_MSG_NOT_VALID_XML_STREAM, Arg::nil, Arg::nil));
  }
}

std::shared_ptr<SaxParser::ElemImpl> SaxParser::ParserImpl::take_root() {
  try {
    while (!m_root) {
      step();
    }
  } catch (...) {
    // The failing step may already have delivered the root. Its record holds the parser, so
    // keeping it here would form a cycle that frees neither.
    m_root.reset();
    throw;
  }
  return std::move(m_root);
}

void SaxParser::ParserImpl::startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                         const XMLCh* const,
                                         const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                                         const XMLSize_t attr_count, const bool is_empty,
                                         const bool is_root) {
  const std::string failure = m_guard.start_element(attrs, attr_count, is_empty);
  if (!failure.empty()) {
    raise_scanner_error(xml_to_ustring(xml_from_ascii(failure)));
  }

  const xercesc::XMLScanner& scanner = getScanner();
  // The name is looked up by namespace URI and local name, so the prefix a document chooses makes
  // no difference.
  const XmlTag::Id tag =
      XmlTag::lookup(xml_to_ustring(scanner.getURIText(uri_id)), xml_to_ustring(elem_decl.getBaseName()))
          .id();
  // Xerces sends no end event for an empty element, so its record starts closed and is not put on
  // m_open.
  auto record = std::make_shared<ElemImpl>(shared_from_this(), tag, !is_empty);
  for (XMLSize_t i = 0; i < attr_count; ++i) {
    const xercesc::XMLAttr* attr = attrs.elementAt(i);
    const XMLCh* uri = scanner.getURIText(attr->getURIId());
    // Namespace declarations arrive among the attributes too but are not recorded.
    if (xercesc::XMLString::equals(uri, xercesc::XMLUni::fgXMLNSURIName)) {
      continue;
    }
    const XmlTag::Id attr_tag = XmlTag::lookup(xml_to_ustring(uri), xml_to_ustring(attr->getName())).id();
    record->attributes.push_back(std::make_shared<AttributeImpl>(attr_tag, xml_to_ustring(attr->getValue())));
  }

  if (is_root) {
    m_root = record;
  } else if (!m_open.empty()) {
    // An expired parent means nobody can ask for this child, so its record dies with this call. An
    // element with content still gets its m_open entry below, which keeps the end tags matched.
    if (std::shared_ptr<ElemImpl> parent = m_open.back().lock()) {
      parent->children.push_back(record);
      parent->has_children = true;
    }
  }
  if (!is_empty) {
    m_open.push_back(record);
  }
}

void SaxParser::ParserImpl::endElement(const xercesc::XMLElementDecl&, const unsigned int, const bool,
                                       const XMLCh* const) {
  m_guard.end_element();
  if (!m_open.empty()) {
    if (std::shared_ptr<ElemImpl> current = m_open.back().lock()) {
      current->open = false;
    }
    // Popped even when the record has expired, or later text would go to the wrong element.
    m_open.pop_back();
  }
}

void SaxParser::ParserImpl::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool) {
  const std::string failure = m_guard.characters(length);
  if (!failure.empty()) {
    raise_scanner_error(xml_to_ustring(xml_from_ascii(failure)));
  }
  if (!m_open.empty()) {
    // Text can come in several pieces with children between them; x, a child, then y give xy.
    if (std::shared_ptr<ElemImpl> current = m_open.back().lock()) {
      current->text.append(chars, length);
    }
  }
}

// Comments, processing instructions, entity boundaries, white space reported apart and the document events
// carry nothing the records keep.
void SaxParser::ParserImpl::docComment(const XMLCh* const) {}

void SaxParser::ParserImpl::docPI(const XMLCh* const, const XMLCh* const) {}

void SaxParser::ParserImpl::endDocument() {}

void SaxParser::ParserImpl::endEntityReference(const xercesc::XMLEntityDecl&) {}

void SaxParser::ParserImpl::ignorableWhitespace(const XMLCh* const, const XMLSize_t, const bool) {}

void SaxParser::ParserImpl::resetDocument() {}

void SaxParser::ParserImpl::doctypeDecl(const xercesc::DTDElementDecl&, const XMLCh* const,
                                        const XMLCh* const, const bool, const bool) {
  raise_scanner_error(xml_to_ustring(xml_from_ascii(XmlParseGuard::document_type_text())));
}

void SaxParser::ParserImpl::startDocument() { m_guard.reset(); }

void SaxParser::ParserImpl::startEntityReference(const xercesc::XMLEntityDecl&) {}

void SaxParser::ParserImpl::XMLDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const,
                                    const XMLCh* const) {}

void SaxParser::ParserImpl::error(const unsigned int, const XMLCh* const,
                                  const xercesc::XMLErrorReporter::ErrTypes type, const XMLCh* const text,
                                  const XMLCh* const, const XMLCh* const, const XMLFileLoc,
                                  const XMLFileLoc) {
  // Warnings let the scan go on; the first error of another kind ends it with the scanner's own
  // text.
  if (type == xercesc::XMLErrorReporter::ErrType_Warning) {
    return;
  }
  raise_scanner_error(xml_to_ustring(text));
}

}  // namespace Kesh
