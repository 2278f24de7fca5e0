// Kesh::XmlParseGuard: what both parsers do to documents from outside.
#ifndef KESHXML_XML_PARSE_GUARD_H
#define KESHXML_XML_PARSE_GUARD_H

#include <cstddef>
#include <string>

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/util/RefVectorOf.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace Kesh {

// What both parsers do to documents from outside: nothing a document names is ever fetched (no external DTD,
// no external entity, no schema: no file or network access), a document type declaration ends the parse
// before anything it declares is read, so that no entity is ever declared, and a document that nests too
// deeply, holds too many elements or attributes, or grows too large ends the parse with a clear error instead
// of exhausting the stack or the memory of the process. The counts are checked as the parse goes, element by
// element, so a document over a limit costs no more than the part of it read up to the limit.
class XmlParseGuard {
 public:
  static const std::size_t max_document_size = 32u << 20;  // bytes read, and units of text delivered
  static const unsigned max_entity_expansions = 1000;
  // The defaults of the settings below.
  static const unsigned max_depth = 256;              // KESHXML_MAX_DEPTH: open elements at once
  static const unsigned long max_elements = 100000;   // KESHXML_MAX_ELEMENTS: elements of a document
  static const unsigned long max_attributes = 50000;  // KESHXML_MAX_ATTRIBUTES: attributes of a document

  // The limits in force: each setting, a whole number from 1, or its default when unset. Read at the start
  // of every parse; a bad setting refuses the document at its first element, naming the setting.
  struct Limits {
    unsigned long depth;
    unsigned long elements;
    unsigned long attributes;
    std::string refusal;
  };
  static Limits limits();

  // Settings shared by the DOM and the SAX parser: namespaces on, never validate, nothing loaded from
  // outside.
  template <class Parser>
  static void configure(Parser& parser) {
    parser.setDoNamespaces(true);
    parser.setValidationScheme(Parser::Val_Never);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security_manager());
  }

  // The failure texts are empty while the document stays within the limits.
  std::string start_element(const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs, XMLSize_t count,
                            bool is_empty);
  void end_element();
  std::string characters(XMLSize_t length);
  void reset();

  static std::string oversized_input_text();
  // Why a document type declaration ends the parse.
  static std::string document_type_text();

 private:
  static xercesc::SecurityManager& security_manager();

  Limits m_limits = limits();
  unsigned long m_depth = 0;
  unsigned long m_elements = 0;
  unsigned long m_attributes = 0;
  std::size_t m_text_units = 0;
};

}  // namespace Kesh

#endif
