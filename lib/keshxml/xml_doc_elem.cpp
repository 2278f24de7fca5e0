/*
 * Holds elements as trees and turns them into text through XmlDoc. Texts are escaped once, when
 * they enter the tree, and from then on are compared and written as stored. Parsed DOM and SAX
 * elements share one recursive copy routine, and the items sit behind shared pointers, so copying
 * a tree copies only its top level.
 */
#include "lib/keshxml/xml_doc_elem.h"

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/xml_text.h"

namespace Kesh {

XmlDoc::Elem::Elem() = default;

XmlDoc::Elem::Elem(XmlTag::Id id) : m_tag(id) {}

XmlDoc::Elem::Elem(XmlTag::Id id, const UString& text, bool escape) : m_tag(id) { add_body(text, escape); }

XmlDoc::Elem::Elem(const DomParser::Elem& dom_elem) {
  // The argument is const, but reading attributes and children advances a handle, so the copy
  // works on a local one.
  DomParser::Elem walker(dom_elem);
  copy_parsed(walker);
}

XmlDoc::Elem::Elem(const SaxParser::Elem& sax_elem) {
  SaxParser::Elem handle(sax_elem);
  copy_parsed(handle);
}

XmlDoc::Elem& XmlDoc::Elem::operator=(const Elem& other) {
  if (this != &other) {
    // The copy holds shared pointers to the items of `other`, which keeps them alive when the move
    // drops this element's old ones.
    Elem copy(other);
    *this = std::move(copy);
  }
  return *this;
}

template <class Parsed>
void XmlDoc::Elem::copy_parsed(Parsed& parsed) {
  m_tag = parsed.tag();
  for (auto attr = parsed.next_attr(); !attr.is_nil(); attr = parsed.next_attr()) {
    add_attr(attr.tag(), attr.data());
  }
  bool has_children = false;
  for (auto child = parsed.next_child(); !child.is_nil(); child = parsed.next_child()) {
    has_children = true;
    // Building the Elem runs this routine again, so each child is copied whole before the next is
    // requested.
    add_elem(Elem(child));
  }
  // The parsed text comes back unescaped and is escaped again for the tree; texts mixed with child elements
  // are dropped.
  if (!has_children && !parsed.is_empty()) {
    add_body(parsed.data(), true);
  }
}

void XmlDoc::Elem::add_attr(XmlTag::Id id, const UString& value) { m_attrs.emplace_back(id, value); }

void XmlDoc::Elem::add_attr(XmlTag::Id id, long value) {
  m_attrs.emplace_back(id, xml_to_ustring(xml_decimal(value)));
}

void XmlDoc::Elem::add_body(const UString& text, bool escape) {
  if (text.empty()) {
    return;
  }
  auto item = std::make_shared<Item>();
  item->kind = Item::TEXT;
  item->text = std::make_unique<UString>(escape ? XmlDoc::escape(text) : text);
  m_items.push_back(std::move(item));
}

XmlDoc::Elem& XmlDoc::Elem::add_elem(const Elem& child) {
  auto item = std::make_shared<Item>();
  item->kind = Item::ELEMENT;
  // The child's item list is copied before the new item is appended, so adding an element to
  // itself creates no cycle.
  item->elem = std::make_unique<Elem>(child);
  // The element lives on the heap, so the returned reference stays valid while m_items grows.
  Elem& stored = *item->elem;
  m_items.push_back(std::move(item));
  return stored;
}

XmlDoc::Elem& XmlDoc::Elem::add_elem(XmlTag::Id id, const UString& text, bool escape) {
  Elem& stored = add_elem(Elem(id));
  stored.add_body(text, escape);
  return stored;
}

UString XmlDoc::Elem::str() const {
  // The nil root writes only the XML declaration, which inc_str() then discards; the element
  // becomes the root and receives the declarations.
  XmlDoc doc(XmlTag::Id(0));
  doc.inc_str();
  doc.add_elem(*this, false);
  doc.close();
  return doc.str();
}

UString XmlDoc::Elem::content() const {
  std::u16string out;
  for (const auto& item : m_items) {
    // Each child is written in a document of its own, so prefix numbering starts at N1 again for
    // each one.
    out += xml_u16(item->kind == Item::TEXT ? *item->text : item->elem->str());
  }
  return xml_to_ustring(out);
}

bool XmlDoc::Elem::same_tag_elements_only(XmlTag::Id tag) const {
  for (const auto& item : m_items) {
    if (item->kind != Item::ELEMENT || item->elem->m_tag != tag) {
      return false;
    }
  }
  return true;
}

bool XmlDoc::Elem::operator==(const Elem& other) const {
  if (m_tag != other.m_tag || m_attrs.size() != other.m_attrs.size() ||
      m_items.size() != other.m_items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < m_attrs.size(); ++i) {
    if (m_attrs[i].first != other.m_attrs[i].first || m_attrs[i].second != other.m_attrs[i].second) {
      return false;
    }
  }
  if (m_items.empty()) {
    return true;
  }
  // The sizes are equal at this point, so the other side has a first item too.
  const Item& first = *m_items.front();
  if (first.kind == Item::ELEMENT && same_tag_elements_only(first.elem->m_tag) &&
      other.same_tag_elements_only(first.elem->m_tag)) {
    // A list of same-tagged children is a collection: its order carries no meaning.
    for (const auto& mine : m_items) {
      bool matched = false;
      // One item of the other side may match several of this side: the children {a, a} compare
      // equal to {a, b}, while {a, b} against {a, a} fails at b.
      for (const auto& theirs : other.m_items) {
        if (*mine->elem == *theirs->elem) {
          matched = true;
          break;
        }
      }
      if (!matched) {
        return false;
      }
    }
    return true;
  }
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const Item& mine = *m_items[i];
    const Item& theirs = *other.m_items[i];
    if (mine.kind != theirs.kind) {
      return false;
    }
    if (mine.kind == Item::TEXT ? *mine.text != *theirs.text : *mine.elem != *theirs.elem) {
      return false;
    }
  }
  return true;
}

// The writer's walk of a tree lives here, beside the tree it reads.
void XmlDoc::add_elem(const Elem& elem, bool default_ns) {
  // Without content or attributes the element takes the "/>" form; with attributes alone it gets a
  // separate end tag.
  if (elem.attrs().empty() && elem.items().empty()) {
    add_elem(elem.tag(), default_ns);
    return;
  }
  begin_elem(elem.tag(), default_ns);
  for (const auto& attr : elem.attrs()) {
    add_attr(attr.first, attr.second);
  }
  for (const auto& item : elem.items()) {
    if (item->elem) {
      add_elem(*item->elem, default_ns);
    } else {
      // A nil tag before the root opens no element, so there may be nothing to hold the text.
      if (m_stack.empty()) {
        raise_state(KESHXML_MSG_DOC_NO_OPEN_ELEMENT_FOR_BODY);
      }
      close_open_start_tag();
      // Tree texts are stored ready for markup.
      write(*item->text);
    }
  }
  pop_elem(elem.tag());
}

}  // namespace Kesh
