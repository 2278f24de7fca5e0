/*
 * Keeps running totals while a parser reads a document and answers with a failure text once a
 * bound is passed; an empty string means go on. reset() comes before each parse: it reads the
 * settings again and clears the totals. start_element(), characters() and end_element() then
 * update them, with attribute values and character data sharing one text total.
 */
#include "lib/keshxml/xml_parse_guard.h"

#include <string>

#include <xercesc/util/XMLString.hpp>

#include "platform/envsettings/env_setting.h"

namespace Kesh {

xercesc::SecurityManager& XmlParseGuard::security_manager() {
  // Only read by the scanners once set, so one object serves every parser of every thread.
  static xercesc::SecurityManager manager;
  // Set inside a static's initializer so that it runs once, even with several threads, and before
  // any caller gets the manager.
  static const bool limited = (manager.setEntityExpansionLimit(max_entity_expansions), true);
  (void)limited;
  return manager;
}

namespace {

// The bounds of a document from outside, read at each parse.
const envsettings::NumberSetting kMaxDepth("KESHXML_MAX_DEPTH", {1, 4294967295LL}, XmlParseGuard::max_depth);
const envsettings::NumberSetting kMaxElements("KESHXML_MAX_ELEMENTS", {1, 4294967295LL},
                                              XmlParseGuard::max_elements);
const envsettings::NumberSetting kMaxAttributes("KESHXML_MAX_ATTRIBUTES", {1, 4294967295LL},
                                                XmlParseGuard::max_attributes);

}  // namespace

XmlParseGuard::Limits XmlParseGuard::limits() {
  try {
    return Limits{static_cast<unsigned long>(kMaxDepth.value()),
                  static_cast<unsigned long>(kMaxElements.value()),
                  static_cast<unsigned long>(kMaxAttributes.value()), std::string()};
  } catch (const envsettings::SettingError& e) {
    // The zeros are never compared with anything, since start_element() tests the refusal first.
    return Limits{0, 0, 0, e.what()};
  }
}

std::string XmlParseGuard::start_element(const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs, XMLSize_t count,
                                         bool is_empty) {
  if (!m_limits.refusal.empty()) {
    return m_limits.refusal;
  }
  // Tested before this element is counted, so an empty one is refused too: with a limit of 2,
  // <r><e><f/></e></r> stops at f, when m_depth is 2.
  if (m_depth >= m_limits.depth) {
    return "element nesting deeper than " + std::to_string(m_limits.depth) + " levels";
  }
  // Counts this element first: with a limit of 3 the third passes and the fourth fails.
  if (++m_elements > m_limits.elements) {
    return "more than " + std::to_string(m_limits.elements) + " elements";
  }
  m_attributes += count;
  if (m_attributes > m_limits.attributes) {
    return "more than " + std::to_string(m_limits.attributes) + " attributes";
  }
  // An empty element never counts as open, so end_element() must not be called for it, or the
  // depth would fall too low.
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
  // Without this test the unsigned depth would wrap to a huge value and the next element would be
  // refused.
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
  m_limits = limits();
  m_depth = 0;
  m_elements = 0;
  m_attributes = 0;
  m_text_units = 0;
}

std::string XmlParseGuard::oversized_input_text() {
  return "document larger than " + std::to_string(max_document_size) + " bytes";
}

std::string XmlParseGuard::document_type_text() { return "document type declarations are refused"; }

}  // namespace Kesh
