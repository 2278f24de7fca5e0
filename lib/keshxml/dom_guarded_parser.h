// Kesh::DomGuardedParser: the Xerces DOM parser under the limits and safe settings of XmlParseGuard.
#ifndef KESHXML_DOM_GUARDED_PARSER_H
#define KESHXML_DOM_GUARDED_PARSER_H

#include <cstddef>
#include <string>

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "lib/keshxml/xml_memory_budget.h"
#include "lib/keshxml/xml_parse_guard.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// The memory manager of a DomGuardedParser, a base of its own so that it is made before the Xerces parser
// that uses it and outlives it.
struct DomParserMemory {
  XmlMemoryBudget memory;
};

// The Xerces DOM parser with the safe settings of XmlParseGuard. A document that nests too deeply, holds too
// many elements or attributes, expands to too much text or takes more memory than its budget ends the parse
// with a SAXParseException at the offending position, as any other fatal error of the document does.
class DomGuardedParser : private DomParserMemory, public xercesc::XercesDOMParser {
 public:
  DomGuardedParser();

  // The most memory, in bytes, that the parser and its document may hold while the next parse goes on.
  void set_budget(std::size_t bytes) { m_budget = bytes; }

  void startDocument() override;
  void startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) override;
  void endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id, const bool is_root,
                  const XMLCh* const prefix) override;
  void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata_section) override;

  // The root element the next parse must have (0: any): another root ends the parse at its start tag, and
  // root_refused() then says so and root_found() names it (0 for a tag outside the vocabulary).
  void expect_root(XmlTag::Id id) { m_expected_root = id; }
  bool root_refused() const { return m_root_refused; }
  XmlTag::Id root_found() const { return m_root_found; }

 private:
  [[noreturn]] void fail(const std::string& text);

  void check_budget();

  XmlParseGuard m_guard;
  std::size_t m_budget = XmlMemoryBudget::for_document(0);
  XmlTag::Id m_expected_root = XmlTag::Id(0);
  bool m_root_refused = false;
  XmlTag::Id m_root_found = XmlTag::Id(0);
};

}  // namespace Kesh

#endif
