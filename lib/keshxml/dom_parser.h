// Kesh::DomParser: an XML document held in memory, parsed whole and walked by the vocabulary's tag ids.
#ifndef KESHXML_DOM_PARSER_H
#define KESHXML_DOM_PARSER_H

#include <memory>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMAttr;
class DOMElement;
class DOMNamedNodeMap;
class DOMNode;
class HandlerBase;
XERCES_CPP_NAMESPACE_END

namespace Kesh {

class DomGuardedParser;
class XmlDoc;

// Parses one XML document held in memory, on the first root(), and walks it by tag ids of the vocabulary.
// A mismatch between what the caller expects and what the document holds raises a Kesh::StateException naming
// the operation and the tags; a document that cannot be parsed raises a Kesh::RuntimeException.
//
// Elements and attributes point into the parser's document: they stay valid until the parser is cleared,
// given a new text, assigned or destroyed.
class DomParser {
 public:
  // The namespace that the XML Namespaces recommendation reserves for xmlns attributes.
  static const char16_t XMLNS_NAMESPACE[];

  class Attribute {
   public:
    Attribute() = default;
    Attribute(const Attribute& other) = default;
    Attribute& operator=(const Attribute& other) = default;
    virtual ~Attribute();

    XmlTag::Id tag() const;
    UString data() const;
    void match(XmlTag::Id id) const;
    bool is_nil() const { return m_node == nullptr; }

   private:
    friend class DomParser;
    explicit Attribute(xercesc::DOMAttr* node) : m_node(node) {}

    xercesc::DOMAttr* m_node = nullptr;
    mutable XmlTag::Id m_tag = XmlTag::Id(0);
  };

  class Elem {
   public:
    Elem() = default;
    // A copy starts a fresh iteration over children and attributes.
    Elem(const Elem& other);
    Elem& operator=(const Elem& other) = default;
    virtual ~Elem();

    XmlTag::Id tag() const;
    // The text and CDATA children in order; an element child adds "<", its name as written and ">".
    UString data() const;
    // True when the element has no element, text or CDATA child; the element must not be nil.
    bool is_empty() const;
    // The next element child, or the nil element; after the nil element the walk starts again.
    Elem next_child();
    // The attributes from the last of Xerces' list to the first, never a namespace declaration.
    Attribute next_attr();
    Elem child() const;
    Elem child(XmlTag::Id id) const;
    Elem opt_child(XmlTag::Id id) const;
    void match(XmlTag::Id id) const;
    void check_is_empty(bool expected) const;
    bool is_nil() const { return m_node == nullptr; }
    void clear() { *this = Elem(); }

   private:
    friend class DomParser;
    Elem(xercesc::DOMElement* node, XmlTag::Id tag) : m_node(node), m_tag(tag) {}

    xercesc::DOMElement* m_node = nullptr;
    mutable XmlTag::Id m_tag = XmlTag::Id(0);
    xercesc::DOMNode* m_cursor = nullptr;
    long m_attr_index = 0;
    xercesc::DOMNamedNodeMap* m_attr_map = nullptr;
  };

  DomParser();
  // The text is taken over when the caller hands it on (a temporary or std::move), copied otherwise.
  explicit DomParser(std::string bytes);
  // The UTF-8 bytes of a closed document.
  explicit DomParser(const XmlDoc& doc);
  DomParser(const DomParser& other);
  DomParser& operator=(const DomParser& other);
  virtual ~DomParser();

  // Documents of at least this many bytes hand the memory their parse took back to the system when the
  // parser goes (malloc_trim).
  static constexpr size_t k_trim_after_bytes = 1 << 20;

  void set_xml_doc_text(const std::string& bytes);
  // The text held, parsed or not.
  const std::string& xml_doc_text() const { return m_text; }
  // Drops a parsed document; the text stays and is parsed again by the next root().
  void clear();
  Elem root();
  // The root, which must be `expected`: a document with another root is refused at the root's start tag,
  // before the rest of it is read, with the error Elem::match() raises.
  Elem root(XmlTag::Id expected);

 private:
  void make_parser();
  void parse(XmlTag::Id expected);

  std::string m_text;
  std::unique_ptr<DomGuardedParser> m_parser;
  std::unique_ptr<xercesc::HandlerBase> m_error_handler;
  bool m_parsed = false;
};

}  // namespace Kesh

#endif
