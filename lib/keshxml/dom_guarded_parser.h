// Kesh::DomGuardedParser: the Xerces DOM parser under the limits and safe settings of XmlParseGuard.
#ifndef KESHXML_DOM_GUARDED_PARSER_H
#define KESHXML_DOM_GUARDED_PARSER_H

#include <string>

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "lib/keshxml/xml_parse_guard.h"

namespace Kesh {

// The Xerces DOM parser with the safe settings of XmlParseGuard. A document that nests too deeply or expands
// to too much text ends the parse with a SAXParseException at the offending position, as any other fatal
// error of the document does.
class DomGuardedParser : public xercesc::XercesDOMParser {
 public:
  DomGuardedParser();

  void startDocument() override;
  void startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) override;
  void endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id, const bool is_root,
                  const XMLCh* const prefix) override;
  void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata_section) override;

 private:
  [[noreturn]] void fail(const std::string& text);

  XmlParseGuard m_guard;
};

}  // namespace Kesh

#endif
