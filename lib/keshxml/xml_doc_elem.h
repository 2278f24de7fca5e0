// Kesh::XmlDoc::Elem: an XML element held in memory, built by the caller or copied from a parsed one.
#ifndef KESHXML_XML_DOC_ELEM_H
#define KESHXML_XML_DOC_ELEM_H

#include <memory>
#include <utility>
#include <vector>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/sax_parser.h"
#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// An XML element held in memory: a tag, attributes in the order added, and content items (texts and child
// elements) in document order. Texts are stored ready for markup: a text added with escaping is stored
// escaped, and the writer copies stored texts unchanged.
//
// Copies share their content items: copying an element copies its tag and attributes and shares the items,
// so a child changed through the reference add_elem returned is seen by every copy of the parent.
class XmlDoc::Elem {
 public:
  struct Item {
    enum Kind { TEXT = 0, ELEMENT = 1 };
    Kind kind;
    std::unique_ptr<UString> text;
    std::unique_ptr<Elem> elem;
  };
  using Attr = std::pair<XmlTag::Id, UString>;

  Elem();
  explicit Elem(XmlTag::Id id);
  Elem(XmlTag::Id id, const UString& text, bool escape = true);
  // Trees copied from parsed elements; the SAX form consumes the handle's remaining children and attributes,
  // the DOM form walks a copy and leaves the caller's iteration alone.
  explicit Elem(const DomParser::Elem& dom_elem);
  explicit Elem(const SaxParser::Elem& sax_elem);
  Elem(const Elem& other) = default;
  Elem(Elem&& other) = default;
  // `other` may be one of this element's own items, or lie inside one: it is copied before anything of this
  // element is released.
  Elem& operator=(const Elem& other);
  Elem& operator=(Elem&& other) = default;
  ~Elem() = default;

  XmlTag::Id tag() const { return m_tag; }
  void set_tag(XmlTag::Id id) { m_tag = id; }
  bool is_nil() const { return m_tag == XmlTag::Id(0); }
  // Attributes do not count.
  bool empty() const { return m_items.empty(); }

  void add_attr(XmlTag::Id id, const UString& value);
  void add_attr(XmlTag::Id id, long value);
  void add_attr(XmlTag::Id id, const char* value) = delete;
  // An empty text adds nothing.
  void add_body(const UString& text, bool escape = true);
  Elem& add_elem(const Elem& child);
  Elem& add_elem(XmlTag::Id id, const UString& text = UString(), bool escape = true);

  // The element as XML text without the XML declaration, its namespace declarations in its own start tag.
  UString str() const;
  // Texts as stored and child elements as their str(), in order.
  UString content() const;

  // Structural equality. When every item on both sides is an element with the tag of this element's first
  // item, the items compare as a collection: each of this element's items must equal some item of the other.
  bool operator==(const Elem& other) const;
  bool operator!=(const Elem& other) const { return !(*this == other); }
  // Orders by tag id only.
  bool operator<(const Elem& other) const { return m_tag < other.m_tag; }

  const std::vector<Attr>& attrs() const { return m_attrs; }
  const std::vector<std::shared_ptr<Item>>& items() const { return m_items; }

 private:
  template <class Parsed>
  void copy_parsed(Parsed& parsed);
  bool same_tag_elements_only(XmlTag::Id tag) const;

  XmlTag::Id m_tag = XmlTag::Id(0);
  std::vector<Attr> m_attrs;
  std::vector<std::shared_ptr<Item>> m_items;
};

}  // namespace Kesh

#endif
