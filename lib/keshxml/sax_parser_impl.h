// What lies behind Kesh::SaxParser's handles: its attributes, the elements read so far and the parse.
#ifndef KESHXML_SAX_PARSER_IMPL_H
#define KESHXML_SAX_PARSER_IMPL_H

#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "lib/keshxml/sax_parser.h"
#include "lib/keshxml/sax_stream_input_source.h"
#include "lib/keshxml/xml_parse_guard.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// One attribute of a parsed element.
class SaxParser::AttributeImpl {
 public:
  AttributeImpl(XmlTag::Id tag, UString value) : tag(tag), value(std::move(value)) {}

  XmlTag::Id tag;
  UString value;
};

// One element of the document as far as it has been read. A record lives while its parent's list of children,
// the parser's root or a handle holds it; the parse itself only watches the open elements, so a subtree that
// nobody can reach any more is dropped as it is read instead of being collected.
class SaxParser::ElemImpl {
 public:
  ElemImpl(std::shared_ptr<ParserImpl> parser, XmlTag::Id tag, bool open)
      : parser(std::move(parser)), tag(tag), open(open) {}

  // Parse steps until the element has a remaining child or its end tag has been read.
  void read_children();

  std::shared_ptr<ParserImpl> parser;
  XmlTag::Id tag;
  bool has_children = false;
  bool open;
  bool children_consumed = false;
  std::u16string text;
  std::deque<std::shared_ptr<ElemImpl>> children;
  std::vector<std::shared_ptr<AttributeImpl>> attributes;
};

// The Xerces SAX parser in progressive mode, installed as its own advanced document handler and acting as its
// own error reporter: start tags become element records as they arrive. Xerces' SAX parser passes every event
// on to its advanced handlers, so each event is overridden here and none reaches the base class, which would
// hand it straight back.
class SaxParser::ParserImpl : public xercesc::SAXParser, public std::enable_shared_from_this<ParserImpl> {
 public:
  explicit ParserImpl(std::istream& stream);
  ~ParserImpl() override;

  ParserImpl(const ParserImpl&) = delete;
  ParserImpl& operator=(const ParserImpl&) = delete;

  // Scans the next piece of the document; raises when the document cannot be read further.
  void step();
  // Parse steps until the root's start tag has been read; the parser keeps no hold on the root afterwards.
  std::shared_ptr<ElemImpl> take_root();

  void startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) override;
  void endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id, const bool is_root,
                  const XMLCh* const prefix) override;
  void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdata_section) override;
  void docComment(const XMLCh* const comment) override;
  void docPI(const XMLCh* const target, const XMLCh* const data) override;
  void doctypeDecl(const xercesc::DTDElementDecl& elem_decl, const XMLCh* const public_id,
                   const XMLCh* const system_id, const bool has_int_subset,
                   const bool has_ext_subset) override;
  void endDocument() override;
  void endEntityReference(const xercesc::XMLEntityDecl& entity_decl) override;
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                           const bool cdata_section) override;
  void resetDocument() override;
  void startDocument() override;
  void startEntityReference(const xercesc::XMLEntityDecl& entity_decl) override;
  void XMLDecl(const XMLCh* const version, const XMLCh* const encoding, const XMLCh* const standalone,
               const XMLCh* const auto_encoding) override;
  void error(const unsigned int code, const XMLCh* const domain,
             const xercesc::XMLErrorReporter::ErrTypes type, const XMLCh* const text,
             const XMLCh* const system_id, const XMLCh* const public_id, const XMLFileLoc line,
             const XMLFileLoc column) override;

 private:
  bool m_started = false;
  bool m_failed = false;
  StreamInputSource m_source;
  xercesc::XMLPScanToken m_token;
  // The open elements, innermost last; an expired entry is an element nobody can reach any more.
  std::vector<std::weak_ptr<ElemImpl>> m_open;
  std::shared_ptr<ElemImpl> m_root;
  XmlParseGuard m_guard;
  // Xerces routes the scanner's errors to the parser only while an error handler is installed, and its
  // document type only while a DTD handler is; error() and doctypeDecl() take them, so this handler is never
  // called.
  xercesc::HandlerBase m_error_route;
};

}  // namespace Kesh

#endif
