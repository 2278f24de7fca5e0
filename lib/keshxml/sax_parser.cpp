/*
 * Answers questions about an XML document by reading just as much of it as they need. A handle
 * points to a shared record; when the record cannot answer yet, the method calls step() on the
 * parser the record holds, whose callbacks add text, children or the end mark to the open records,
 * and then looks again. start() sets up a parse and reads to the root. Peeking with child() or
 * opt_child() must come before the first next_child(), which rules it out for good.
 */
#include "lib/keshxml/sax_parser.h"

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/sax_parser_impl.h"
#include "lib/keshxml/xerces_startup.h"
#include "lib/keshxml/xml_nav_errors.h"
#include "lib/keshxml/xml_text.h"
#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

using Arg = UMessage::Arg;

[[noreturn]] void raise_state(int entry) {
  StateException::raise(UMessage(keshxml_catalog, entry, Arg::nil, Arg::nil));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// SaxParser::Attribute

SaxParser::Attribute::~Attribute() = default;

XmlTag::Id SaxParser::Attribute::tag() const {
  if (!m_impl) {
    xml_nav_raise_nil_attribute("SaxParser::Attribute::tag()");
  }
  return m_impl->tag;
}

UString SaxParser::Attribute::data() const {
  if (!m_impl) {
    xml_nav_raise_nil_attribute("SaxParser::Attribute::data()");
  }
  return m_impl->value;
}

void SaxParser::Attribute::match(XmlTag::Id id) const {
  const XmlTag::Id actual = tag();
  if (actual != id) {
    xml_nav_raise_attr_mismatch(id, actual);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// SaxParser::Elem

SaxParser::Elem::~Elem() = default;

XmlTag::Id SaxParser::Elem::tag() const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::tag()");
  }
  return m_impl->tag;
}

UString SaxParser::Elem::data() const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::data()");
  }
  // Text may go on after a child, so the end tag must be read first. Children met on the way are
  // queued in the record, and next_child() can still return them.
  while (m_impl->open) {
    m_impl->parser->step();
  }
  return xml_to_ustring(m_impl->text);
}

bool SaxParser::Elem::is_empty() const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::is_empty()");
  }
  // One child or one character settles the answer without reading to the end tag. has_children
  // stays set after next_child() has emptied the queue, so consuming children does not change the
  // result.
  while (!m_impl->has_children && m_impl->text.empty()) {
    if (!m_impl->open) {
      return true;
    }
    m_impl->parser->step();
  }
  return false;
}

SaxParser::Elem SaxParser::Elem::next_child() {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::next_child()");
  }
  // Set before looking, so child() and opt_child() raise afterwards even when there was no child
  // to remove.
  m_impl->children_consumed = true;
  m_impl->read_children();
  if (m_impl->children.empty()) {
    return Elem();
  }
  // Moved out of the queue, so the returned handle becomes the child's owner; dropping it early
  // lets the rest of that subtree be discarded as it is read.
  Elem first(std::move(m_impl->children.front()));
  m_impl->children.pop_front();
  return first;
}

SaxParser::Elem SaxParser::Elem::child() const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::child()");
  }
  if (m_impl->children_consumed) {
    raise_state(KESHXML_MSG_CHILD_AFTER_NEXT_CHILD);
  }
  m_impl->read_children();
  return m_impl->children.empty() ? Elem() : Elem(m_impl->children.front());
}

SaxParser::Elem SaxParser::Elem::opt_child(XmlTag::Id id) const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::opt_child()");
  }
  if (m_impl->children_consumed) {
    raise_state(KESHXML_MSG_OPT_CHILD_AFTER_NEXT_CHILD);
  }
  // An index survives the steps, which append to the deque and would invalidate an iterator.
  // Children already compared are not compared again.
  std::size_t next = 0;
  for (;;) {
    for (; next < m_impl->children.size(); ++next) {
      if (m_impl->children[next]->tag == id) {
        return Elem(m_impl->children[next]);
      }
    }
    if (!m_impl->open) {
      return Elem();
    }
    m_impl->parser->step();
  }
}

SaxParser::Elem SaxParser::Elem::child(XmlTag::Id id) const {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::child()");
  }
  Elem found = opt_child(id);
  if (found.is_nil()) {
    xml_nav_raise_missing_child(id, m_impl->tag);
  }
  return found;
}

SaxParser::Attribute SaxParser::Elem::next_attr() {
  if (!m_impl) {
    xml_nav_raise_nil_element("SaxParser::Elem::next_attr()");
  }
  // Names interned at run time are not part of the vocabulary the callers navigate by.
  while (!m_impl->attributes.empty()) {
    std::shared_ptr<AttributeImpl> last = std::move(m_impl->attributes.back());
    m_impl->attributes.pop_back();
    if (XmlTag::lookup(last->tag).is_predefined()) {
      return Attribute(std::move(last));
    }
  }
  return Attribute();
}

void SaxParser::Elem::match(XmlTag::Id id) const {
  const XmlTag::Id actual = tag();
  if (actual != id) {
    xml_nav_raise_elem_mismatch(id, actual);
  }
}

void SaxParser::Elem::check_is_empty(bool expected) const {
  const bool actual = is_empty();
  if (actual != expected) {
    xml_nav_raise_is_empty_mismatch(tag(), expected, actual);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// SaxParser

SaxParser::SaxParser() {
  if (!xerces_startup_ready()) {
    RuntimeException::raise(UMessage(keshxml_catalog, KESHXML_MSG_XERCES_INIT_FAILED, Arg::nil, Arg::nil));
  }
}

SaxParser::SaxParser(std::istream& stream) { start(stream); }

SaxParser::SaxParser(std::istream* stream) { set_xml_doc_text(stream); }

SaxParser::~SaxParser() = default;

void SaxParser::set_xml_doc_text(std::istream& stream) {
  // The old document goes first, so a failure in start() leaves the parser without a root.
  clear();
  start(stream);
}

void SaxParser::set_xml_doc_text(std::istream* stream) {
  if (stream == nullptr) {
    clear();
    RuntimeException::raise(UMessage(keshxml_catalog, KESHXML_MSG_BAD_STREAM_READ, Arg::nil, Arg::nil));
  }
  set_xml_doc_text(*stream);
}

void SaxParser::clear() {
  // Only this parser's hold is given up; copies and element handles have their own and keep the
  // parse alive.
  m_root.reset();
  m_impl.reset();
}

void SaxParser::start(std::istream& stream) {
  if (!xerces_startup_ready()) {
    RuntimeException::raise(UMessage(keshxml_catalog, KESHXML_MSG_XERCES_INIT_FAILED, Arg::nil, Arg::nil));
  }
  // A shared_ptr must own the parser before take_root() runs, since startElement() calls
  // shared_from_this(). The members are set only once the root is there.
  auto impl = std::shared_ptr<ParserImpl>(new ParserImpl(stream));
  m_root = impl->take_root();
  m_impl = std::move(impl);
}

}  // namespace Kesh
