#include "lib/keshxml/dom_guarded_parser.h"

#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "lib/keshxml/xml_text.h"

namespace Kesh {

DomGuardedParser::DomGuardedParser() {
  XmlParseGuard::configure(*this);
  // Internal entities are expanded into the text, so data() sees the whole character content.
  setCreateEntityReferenceNodes(false);
}

void DomGuardedParser::fail(const std::string& text) {
  const std::u16string message = xml_from_ascii(text);
  throw xercesc::SAXParseException(message.c_str(), *getScanner()->getLocator(), getMemoryManager());
}

void DomGuardedParser::startDocument() {
  m_guard.reset();
  XercesDOMParser::startDocument();
}

void DomGuardedParser::startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                    const XMLCh* const prefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) {
  const std::string failure = m_guard.start_element(attrs, attr_count, is_empty);
  if (!failure.empty()) {
    fail(failure);
  }
  XercesDOMParser::startElement(elem_decl, uri_id, prefix, attrs, attr_count, is_empty, is_root);
}

void DomGuardedParser::endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                  const bool is_root, const XMLCh* const prefix) {
  m_guard.end_element();
  XercesDOMParser::endElement(elem_decl, uri_id, is_root, prefix);
}

void DomGuardedParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdata_section) {
  const std::string failure = m_guard.characters(length);
  if (!failure.empty()) {
    fail(failure);
  }
  XercesDOMParser::docCharacters(chars, length, cdata_section);
}

}  // namespace Kesh
