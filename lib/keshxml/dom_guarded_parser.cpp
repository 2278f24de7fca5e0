#include "lib/keshxml/dom_guarded_parser.h"

#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "lib/keshxml/xml_text.h"

namespace Kesh {

DomGuardedParser::DomGuardedParser() : XercesDOMParser(nullptr, &memory) {
  XmlParseGuard::configure(*this);
  // Internal entities are expanded into the text, so data() sees the whole character content.
  setCreateEntityReferenceNodes(false);
}

void DomGuardedParser::fail(const std::string& text) {
  const std::u16string message = xml_from_ascii(text);
  throw xercesc::SAXParseException(message.c_str(), *getScanner()->getLocator(), getMemoryManager());
}

void DomGuardedParser::check_budget() {
  if (memory.in_use() > m_budget) {
    fail("document needs more than " + std::to_string(m_budget) + " bytes of memory");
  }
}

void DomGuardedParser::startDocument() {
  m_guard.reset();
  m_root_refused = false;
  XercesDOMParser::startDocument();
}

void DomGuardedParser::startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                    const XMLCh* const prefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) {
  if (is_root && m_expected_root != XmlTag::Id(0)) {
    const XmlTag::Id actual = XmlTag::lookup(xml_to_ustring(getScanner()->getURIText(uri_id)),
                                             xml_to_ustring(elem_decl.getBaseName()))
                                  .id();
    if (actual != m_expected_root) {
      m_root_refused = true;
      m_root_found = actual;
      fail("the root element is not the one expected");
    }
  }
  const std::string failure = m_guard.start_element(attrs, attr_count, is_empty);
  if (!failure.empty()) {
    fail(failure);
  }
  check_budget();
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
  check_budget();
  XercesDOMParser::docCharacters(chars, length, cdata_section);
}

}  // namespace Kesh
