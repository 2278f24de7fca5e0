// Kesh::DomGuardedParser: the Xerces DOM parser under the limits and safe settings of XmlParseGuard.
#ifndef KESHXML_DOM_GUARDED_PARSER_H
#define KESHXML_DOM_GUARDED_PARSER_H

#include <cstddef>
#include <string>

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/XMLBufferMgr.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "lib/keshxml/xml_memory_budget.h"
#include "lib/keshxml/xml_parse_guard.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// The memory manager of a DomGuardedParser, a base of its own so that it is made before the Xerces parser
// that uses it and outlives it.
struct DomParserMemory {
  XmlMemoryBudget memory;
};

// The Xerces DOM parser with the safe settings of XmlParseGuard, for documents from outside. A document that
// nests too deeply, holds too many elements or attributes, grows to too much text or carries a document type
// declaration ends the parse with a SAXParseException at the offending position, as any other fatal error of
// the document does. The declaration is refused before anything it declares is read: no request needs one,
// and without it a document declares no entity, so no reference in it stands for more than a character.
//
// The parser and its document take no more memory than the parse's budget, whatever the document's shape
// (XmlMemoryBudget): parse_within() then raises XmlMemoryBudget::Exceeded. The document costs its text
// about once: a long text is kept in several adjacent text nodes, a long CDATA section beside the document in
// UTF-8 (the scanner holds the whole section in UTF-16 as it hands it on), and comments and processing
// instructions, which no reader sees, in no node at all. Read a node's text with append_text().
class DomGuardedParser : private DomParserMemory,
                         public xercesc::XercesDOMParser,
                         private xercesc::XMLBufferFullHandler {
 public:
  DomGuardedParser();

  // Parses the `size` bytes of `source` while the parser and its document take at most `budget` bytes.
  void parse_within(const xercesc::InputSource& source, std::size_t size, std::size_t budget);

  // The UTF-16 length of a text or CDATA node's text, and the text appended to `out`.
  static std::size_t text_length(const xercesc::DOMNode* node);
  static void append_text(const xercesc::DOMNode* node, UString& out);

  void startDocument() override;
  void endDocument() override;
  void startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) override;
  void endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id, const bool is_root,
                  const XMLCh* const prefix) override;
  void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata_section) override;
  void docPI(const XMLCh* const target, const XMLCh* const data) override;
  void doctypeDecl(const xercesc::DTDElementDecl& elem_decl, const XMLCh* const public_id,
                   const XMLCh* const system_id, const bool has_int_subset,
                   const bool has_ext_subset) override;

  // The root element the next parse must have (0: any): another root ends the parse at its start tag, and
  // root_refused() then says so and root_found() names it (0 for a tag outside the vocabulary).
  void expect_root(XmlTag::Id id) { m_expected_root = id; }
  bool root_refused() const { return m_root_refused; }
  XmlTag::Id root_found() const { return m_root_found; }

 private:
  struct LongText;

  [[noreturn]] void fail(const std::string& text);
  void keep_long_cdata(const XMLCh* chars, XMLSize_t length);
  bool bufferFull(xercesc::XMLBuffer& buffer) override;

  XmlParseGuard m_guard;
  std::size_t m_budget = 0;
  XmlTag::Id m_expected_root = XmlTag::Id(0);
  bool m_root_refused = false;
  XmlTag::Id m_root_found = XmlTag::Id(0);
};

}  // namespace Kesh

#endif
