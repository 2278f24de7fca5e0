#include "lib/keshxml/xml_parse_guard.h"

#include <xercesc/util/XMLString.hpp>

namespace Kesh {

xercesc::SecurityManager& XmlParseGuard::security_manager() {
  // Only read by the scanners once set, so one object serves every parser of every thread.
  static xercesc::SecurityManager manager;
  static const bool limited = (manager.setEntityExpansionLimit(max_entity_expansions), true);
  (void)limited;
  return manager;
}

std::string XmlParseGuard::start_element(const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs, XMLSize_t count,
                                         bool is_empty) {
  if (m_depth >= max_depth) {
    return "element nesting deeper than " + std::to_string(max_depth) + " levels";
  }
  if (!is_empty) {
    ++m_depth;
  }
  for (XMLSize_t i = 0; i < count; ++i) {
    std::string failure = characters(xercesc::XMLString::stringLen(attrs.elementAt(i)->getValue()));
    if (!failure.empty()) {
      return failure;
    }
  }
  return std::string();
}

void XmlParseGuard::end_element() {
  if (m_depth > 0) {
    --m_depth;
  }
}

std::string XmlParseGuard::characters(XMLSize_t length) {
  m_text_units += length;
  if (m_text_units > max_document_size) {
    return "document text longer than " + std::to_string(max_document_size) + " characters";
  }
  return std::string();
}

void XmlParseGuard::reset() {
  m_depth = 0;
  m_text_units = 0;
}

std::string XmlParseGuard::oversized_input_text() {
  return "document larger than " + std::to_string(max_document_size) + " bytes";
}

}  // namespace Kesh
