// Kesh::SaxParser: an XML document read from a stream only as far as the caller's navigation needs.
#ifndef KESHXML_SAX_PARSER_H
#define KESHXML_SAX_PARSER_H

#include <istream>
#include <memory>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// Reads an XML document from a narrow input stream progressively: only as far as the caller's navigation
// needs, so a large document can be walked while it is still being read. Navigation mirrors
// Kesh::DomParser::Elem, forward only: next_child() and next_attr() consume what they return.
//
// Copies of a parser share one parse; a parser, its copies and all their handles are used by one thread at a
// time. The caller keeps the stream alive while the parser or any of its handles may still read.
class SaxParser {
 public:
  class ParserImpl;
  class ElemImpl;
  class AttributeImpl;
  class StreamInputSource;

  class Attribute {
   public:
    Attribute() = default;
    Attribute(const Attribute& other) = default;
    Attribute& operator=(const Attribute& other) = default;
    virtual ~Attribute();

    XmlTag::Id tag() const;
    UString data() const;
    void match(XmlTag::Id id) const;
    bool is_nil() const { return !m_impl; }

   private:
    friend class SaxParser;
    explicit Attribute(std::shared_ptr<AttributeImpl> impl) : m_impl(std::move(impl)) {}

    std::shared_ptr<AttributeImpl> m_impl;
  };

  class Elem {
   public:
    Elem() = default;
    Elem(const Elem& other) = default;
    Elem& operator=(const Elem& other) = default;
    virtual ~Elem();

    XmlTag::Id tag() const;
    // The element's own character data, without anything of its children; reads up to its end tag.
    UString data() const;
    // True when the element has neither a child nor text.
    bool is_empty() const;
    // Removes and returns the first remaining child, or the nil element.
    Elem next_child();
    // The first remaining child, not removed, or the nil element.
    Elem child() const;
    Elem child(XmlTag::Id id) const;
    Elem opt_child(XmlTag::Id id) const;
    // Removes and returns the last remaining attribute of the static vocabulary, or the nil attribute.
    Attribute next_attr();
    void match(XmlTag::Id id) const;
    void check_is_empty(bool expected) const;
    bool is_nil() const { return !m_impl; }

   private:
    friend class SaxParser;
    explicit Elem(std::shared_ptr<ElemImpl> impl) : m_impl(std::move(impl)) {}

    std::shared_ptr<ElemImpl> m_impl;
  };

  SaxParser();
  // Parses until the root's start tag has been read.
  explicit SaxParser(std::istream& stream);
  explicit SaxParser(std::istream* stream);
  SaxParser(const SaxParser& other) = default;
  SaxParser& operator=(const SaxParser& other) = default;
  virtual ~SaxParser();

  void set_xml_doc_text(std::istream& stream);
  void set_xml_doc_text(std::istream* stream);
  void clear();
  Elem root() const { return Elem(m_root); }

 private:
  void start(std::istream& stream);

  std::shared_ptr<ParserImpl> m_impl;
  std::shared_ptr<ElemImpl> m_root;
};

}  // namespace Kesh

#endif
