/*
 * Builds the document in one UTF-16 buffer while a numeric state steps from nothing written
 * through prolog, open root and pending close to closed. A start tag stays without its ">" so that
 * attributes can still follow; the next tag, text or end tag completes it. Prefixes are collected
 * in m_ns_table during writing, and close() or inc_str() inserts their declarations at m_decl_pos,
 * just behind the root's name. The stack of open tag ids checks the nesting and gives the
 * indentation depth, and str() works only after close().
 */
#include "lib/keshxml/xml_doc.h"

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/xml_text.h"
#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

const char16_t k_lt[] = u"<";
const char16_t k_gt[] = u">";
const char16_t k_empty_end[] = u"/>";
const char16_t k_end_open[] = u"</";
const char16_t k_cdata_open[] = u"<![CDATA[";
const char16_t k_cdata_close[] = u"]]>";
const char16_t k_colon[] = u":";
const char16_t k_xml_declaration[] = u"?xml version=\"1.0\" encoding=\"UTF-8\"?";

const std::size_t k_reserve_units = 2048;
const std::size_t k_low_water_units = 100;

// The values must stay consecutive and in this order, because advance_state() moves on by adding
// one.
enum DocState : std::int32_t {
  NOTHING_WRITTEN = 0,
  PROLOG = 1,
  ROOT_OPEN = 2,
  DOC_CLOSE_PENDING = 3,
  CLOSED = 4
};

// Attribute values, namespace URIs included, are written between double quotes; these four characters would
// end the value early or break the markup, everything else stands for itself.
std::u16string escape_attr_value(const std::u16string& value) {
  if (value.find_first_of(u"&<>\"") == std::u16string::npos) {
    return value;
  }
  std::u16string out;
  out.reserve(value.size() + 16);
  for (char16_t c : value) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// A tag in a namespace whose URI is empty names something outside every namespace; XML allows no prefix to be
// bound to the empty URI, so such names are written unprefixed.
bool in_empty_namespace(const XmlTag& tag) { return tag.ns_id() >= 0 && tag.ns().empty(); }

}  // namespace

XmlDoc::XmlDoc() = default;

XmlDoc::XmlDoc(XmlTag::Id root) { start_doc(root); }

XmlDoc::XmlDoc(const Elem& elem) {
  add_elem(elem, false);
  close();
}

XmlDoc::~XmlDoc() = default;

void XmlDoc::raise_state(int msg) const {
  StateException::raise(UMessage(keshxml_catalog, msg, UMessage::Arg::nil, UMessage::Arg::nil));
}

void XmlDoc::advance_state() {
  if (m_state >= NOTHING_WRITTEN && m_state < CLOSED) {
    ++m_state;
  } else if (m_state == CLOSED) {
    raise_state(KESHXML_MSG_DOC_ALREADY_CLOSED);
  } else {
    raise_state(KESHXML_MSG_DOC_UNRECOGNIZED_STATE);
  }
}

void XmlDoc::write(const char16_t* text) { m_text += text; }

void XmlDoc::write(const UString& text) { m_text += xml_u16(text); }

void XmlDoc::write(const std::u16string& text) { m_text += text; }

// Works in two steps that may come in separate calls: a nil root writes only the XML declaration
// and stays in PROLOG, and a later call with a real id opens the root. With a real id at the
// start, one call does both.
void XmlDoc::start_doc(XmlTag::Id root) {
  if (m_state == NOTHING_WRITTEN) {
    m_text.reserve(k_reserve_units);
    // The state moves first because open_start_tag() refuses NOTHING_WRITTEN. The declaration is
    // then written like a tag, which is why its constant lacks the angle brackets.
    advance_state();
    open_start_tag();
    write(k_xml_declaration);
    close_open_start_tag();
  }
  if (root != XmlTag::Id(0) && m_state == PROLOG) {
    advance_state();
    open_start_tag();
    write_qualified_name(XmlTag::lookup(root), false);
    m_stack.push_back(root);
    m_root = root;
    // This is the end of the root's name, before any attribute. Text appended later does not move
    // it, so the declarations can still be inserted here at the end.
    m_decl_pos = m_text.size();
  }
}

void XmlDoc::set_indented_format() { m_indented = true; }

void XmlDoc::add_ns(XmlTag::NsId ns, const UString& prefix) {
  std::u16string uri = xml_u16(XmlTag::ns_URI(ns));
  if (!uri.empty()) {
    m_ns_table[uri].insert(xml_u16(prefix));
  }
  // A root with a zero m_decl_pos means the declarations have already been written out by
  // inc_str(), so a new prefix could no longer be declared.
  if (m_root != XmlTag::Id(0) && m_decl_pos == 0) {
    raise_state(KESHXML_MSG_NS_AFTER_PARTIAL_OUTPUT);
  }
}

void XmlDoc::add_ns(XmlTag::NsId ns) {
  std::u16string uri = xml_u16(XmlTag::ns_URI(ns));
  // One known prefix for the URI is enough; the three-argument-free form never adds a second.
  if (uri.empty() || m_ns_table.count(uri) != 0) {
    return;
  }
  ++m_prefix_counter;
  add_ns(ns, xml_to_ustring(u"N" + xml_decimal(m_prefix_counter)));
}

// An empty result means the name is written without a prefix. With no_new set, a namespace that
// has no prefix yet also gives an empty result, and the table stays untouched.
UString XmlDoc::ns_prefix(const XmlTag& tag, bool no_new) {
  if (in_empty_namespace(tag)) {
    return UString();
  }
  auto found = m_ns_table.find(xml_u16(tag.ns()));
  if (found != m_ns_table.end() && !found->second.empty()) {
    // The set is sorted, so with prefixes "a" and "b" for one URI the names use "a", though both
    // are declared.
    return xml_to_ustring(*found->second.begin());
  }
  if (no_new) {
    return UString();
  }
  ++m_prefix_counter;
  UString prefix = xml_to_ustring(u"N" + xml_decimal(m_prefix_counter));
  add_ns(tag.ns_id(), prefix);
  return prefix;
}

void XmlDoc::write_qualified_name(const XmlTag& tag, bool default_ns) {
  UString prefix = ns_prefix(tag, default_ns);
  if (prefix.empty()) {
    write(tag.simple_name());
    // The default namespace is declared on the element itself. For a tag outside every namespace
    // this gives xmlns="", which cancels a default inherited from a parent.
    write(u" xmlns=\"");
    write(escape_attr_value(xml_u16(tag.ns())));
    write(u"\"");
  } else {
    write(prefix);
    write(k_colon);
    write(tag.simple_name());
  }
}

void XmlDoc::write_attr_name(const XmlTag& tag) {
  // A default namespace does not apply to attributes in XML, so a namespaced attribute needs a
  // prefix, and a missing one is generated here.
  UString prefix = ns_prefix(tag, false);
  if (!prefix.empty()) {
    write(prefix);
    write(k_colon);
  }
  write(tag.simple_name());
}

// Comments, processing instructions and the XML declaration pass through here too, so the state
// check covers them: none can be written once the root has ended.
void XmlDoc::open_start_tag() {
  if (m_state != PROLOG && m_state != ROOT_OPEN) {
    raise_state(KESHXML_MSG_DOC_STATE_DISALLOWS_START_TAG);
  }
  close_open_start_tag();
  // With fewer than 100 free units the buffer grows by 2048 beyond its capacity.
  if (m_text.capacity() - m_text.size() < k_low_water_units) {
    m_text.reserve(m_text.capacity() + k_reserve_units);
  }
  write_indent();
  write(k_lt);
  m_start_tag_open = true;
  // Stays set until an end tag or an empty element is written, which is how pop_elem() recognises
  // an element without element children.
  m_fresh_start_tag = true;
}

void XmlDoc::close_open_start_tag() {
  if (m_start_tag_open) {
    write(k_gt);
    m_start_tag_open = false;
  }
}

void XmlDoc::write_indent() {
  // Nothing is indented in the prolog, so the text starts directly with its first markup. Later,
  // two open elements give a line break and four spaces.
  if (m_indented && m_state != PROLOG) {
    m_text += u'\n';
    m_text.append(2 * m_stack.size(), u' ');
  }
}

void XmlDoc::begin_elem(XmlTag::Id id, bool default_ns) {
  // The first element becomes the root. It takes the start_doc() path, where default_ns has no
  // effect and a prefix is generated if needed.
  if (m_state == NOTHING_WRITTEN || m_state == PROLOG) {
    start_doc(id);
    return;
  }
  open_start_tag();
  write_qualified_name(XmlTag::lookup(id), default_ns);
  m_stack.push_back(id);
}

XmlTag::Id XmlDoc::push_elem(XmlTag::Id id, bool default_ns) {
  begin_elem(id, default_ns);
  return id;
}

void XmlDoc::end_elem_tag(XmlTag::Id id) {
  const XmlTag& tag = XmlTag::lookup(id);
  write(k_end_open);
  // Passing true keeps an end tag from generating a prefix and adding a declaration.
  UString prefix = ns_prefix(tag, true);
  if (!prefix.empty()) {
    write(prefix);
    write(k_colon);
  }
  write(tag.simple_name());
  write(k_gt);
}

void XmlDoc::pop_elem(XmlTag::Id id) {
  if (m_stack.empty() || (id != XmlTag::Id(0) && id != m_stack.back())) {
    raise_state(KESHXML_MSG_POPPED_ELEMENT_MISMATCH);
  }
  XmlTag::Id top = m_stack.back();
  // Popped before write_indent(), so the end tag is indented by the number of its ancestors, level
  // with its start tag.
  m_stack.pop_back();
  // An element pushed and popped with nothing between them comes out as a start tag and an end
  // tag, not in the "/>" form.
  close_open_start_tag();
  // An element with element children ends on a line of its own; a text-only element stays on one line.
  if (m_indented && !m_fresh_start_tag) {
    write_indent();
  }
  end_elem_tag(top);
  m_fresh_start_tag = false;
  // An empty stack means the root has ended, so the state goes from ROOT_OPEN to
  // DOC_CLOSE_PENDING.
  if (m_stack.empty()) {
    advance_state();
    if (m_indented) {
      m_text += u'\n';
    }
  }
}

void XmlDoc::add_elem(XmlTag::Id id, bool default_ns) {
  begin_elem(id, default_ns);
  // The start tag still lacks its ">", so "/>" completes it. The flag is cleared by hand below,
  // otherwise the next write would add a second ">".
  write(k_empty_end);
  m_stack.pop_back();
  m_start_tag_open = false;
  m_fresh_start_tag = false;
  if (m_stack.empty()) {
    advance_state();
  }
}

void XmlDoc::operator()(XmlTag::Id id) { add_elem(id, false); }

void XmlDoc::append_elem_body(const UString& text, bool escape) {
  if (m_stack.empty()) {
    raise_state(KESHXML_MSG_DOC_NO_OPEN_ELEMENT_FOR_BODY);
  }
  close_open_start_tag();
  write(escape ? XmlDoc::escape(text) : text);
}

void XmlDoc::add_elem(XmlTag::Id id, const UString& body, bool escape) {
  // An empty body takes the short "/>" form instead of a start and end tag.
  if (body.empty()) {
    add_elem(id, false);
    return;
  }
  push_elem(id, false);
  append_elem_body(body, escape);
  pop_elem(id);
}

void XmlDoc::add_elem(XmlTag::Id id, const char16_t* body, bool escape) {
  add_elem(id, xml_to_ustring(body), escape);
}

void XmlDoc::add_elem_CDATA(XmlTag::Id id, const UString& text) {
  std::u16string units = xml_u16(text);
  // Checked before anything is written, so a refused text leaves the document unchanged. A CDATA
  // section has no way to escape its own terminator.
  if (units.find(k_cdata_close) != std::u16string::npos) {
    IllegalArgException::raise(UMessage(
        keshxml_catalog, KESHXML_MSG_CDATA_HOLDS_TERMINATOR, UMessage::Arg("]]>"), UMessage::Arg(text),
        UMessage::Arg(text), UMessage::Arg::nil, UMessage::Arg::nil, UMessage::Arg::nil, UMessage::Arg::nil,
        UMessage::Arg::nil, UMessage::Arg::nil, UMessage::Arg::nil));
  }
  begin_elem(id, false);
  close_open_start_tag();
  write(k_cdata_open);
  write(units);
  write(k_cdata_close);
  pop_elem(id);
}

void XmlDoc::add_attr(XmlTag::Id id, const UString& value) {
  // Attributes must come straight after the element's start; any text, child or comment has
  // already written the ">".
  if (!m_start_tag_open) {
    raise_state(KESHXML_MSG_DOC_NO_OPEN_ELEMENT_FOR_ATTR);
  }
  write(u" ");
  write_attr_name(XmlTag::lookup(id));
  write(u"=\"");
  write(escape_attr_value(xml_u16(value)));
  write(u"\"");
}

void XmlDoc::add_attr(XmlTag::Id id, long value) { add_attr(id, xml_to_ustring(xml_decimal(value))); }

void XmlDoc::add_comment(const UString& text) {
  // Moving to PROLOG here means start_doc() later finds the document started, so one that begins
  // with a comment or processing instruction carries no XML declaration.
  if (m_state == NOTHING_WRITTEN) {
    advance_state();
  }
  open_start_tag();
  write(u"!-- ");
  write(text);
  write(u" --");
  close_open_start_tag();
}

void XmlDoc::add_processing_instruction(const UString& text) {
  if (m_state == NOTHING_WRITTEN) {
    advance_state();
  }
  open_start_tag();
  write(u"?");
  write(text);
  write(u"?");
  close_open_start_tag();
}

// With prefix N1 bound to U, a root "<N1:a" becomes "<N1:a xmlns:N1="U"", and its attributes
// follow. Setting m_decl_pos to 0 afterwards marks the job as done, so close() after inc_str()
// does not declare everything twice.
void XmlDoc::insert_declarations() {
  if (m_root == XmlTag::Id(0) || m_decl_pos == 0) {
    return;
  }
  std::u16string decls;
  for (const auto& entry : m_ns_table) {
    for (const auto& prefix : entry.second) {
      decls += u" xmlns";
      if (!prefix.empty()) {
        decls += k_colon;
        decls += prefix;
      }
      decls += u"=\"";
      decls += escape_attr_value(entry.first);
      decls += u"\"";
    }
  }
  m_text.insert(m_decl_pos, decls);
  m_decl_pos = 0;
}

void XmlDoc::close() {
  // A document in which nothing was written closes as an empty text.
  if (m_state == NOTHING_WRITTEN) {
    m_state = CLOSED;
    m_text.clear();
    return;
  }
  if (m_state == ROOT_OPEN) {
    // Only the root is ended on the caller's behalf; an inner element still open is an error.
    if (m_stack.empty() || m_stack.back() != m_root) {
      raise_state(KESHXML_MSG_DOC_ACTIVE_PUSHED_ELEMENTS);
    }
    pop_elem(m_root);
  }
  if (m_state != DOC_CLOSE_PENDING) {
    raise_state(KESHXML_MSG_DOC_NOT_CLOSE_PENDING);
  }
  insert_declarations();
  advance_state();
}

UString XmlDoc::str() const {
  if (m_state != CLOSED) {
    raise_state(KESHXML_MSG_DOC_NOT_CLOSED);
  }
  return xml_to_ustring(m_text);
}

std::string XmlDoc::byte_array() const { return str().utf8_str().std_str(); }

UString XmlDoc::inc_str() {
  if (m_state == NOTHING_WRITTEN) {
    raise_state(KESHXML_MSG_DOC_NOT_STARTED);
  }
  // The text handed out can no longer be changed, so the pending start tag is completed and the
  // declarations go in now. Without a root nothing is inserted, and a root opened later still gets
  // its declarations.
  close_open_start_tag();
  insert_declarations();
  UString out = xml_to_ustring(m_text);
  m_text.clear();
  return out;
}

UString XmlDoc::str(const Elem& elem) {
  if (m_state == NOTHING_WRITTEN) {
    start_doc(XmlTag::Id(0));
  }
  // The tree is written at the end of the real buffer and cut off again, so what add_elem() alters
  // has to be saved first.
  const std::int32_t state = m_state;
  const bool start_tag_open = m_start_tag_open;
  const bool fresh_start_tag = m_fresh_start_tag;
  const std::size_t length = m_text.size();
  if (m_root == XmlTag::Id(0)) {
    // Without a root the tree becomes one for the moment: its declarations go into its own start tag, so
    // the markup stands on its own, and the document is left as it was.
    const auto ns_table = m_ns_table;
    const std::int32_t prefix_counter = m_prefix_counter;
    add_elem(elem, true);
    insert_declarations();
    std::u16string markup = m_text.substr(length);
    m_text.erase(length);
    m_ns_table = ns_table;
    m_prefix_counter = prefix_counter;
    // Forgetting the temporary root lets a real one be opened later, with a new m_decl_pos.
    m_root = XmlTag::Id(0);
    m_state = state;
    return xml_to_ustring(markup);
  }
  // The ">" of an open start tag must not land in the part that is cut off again.
  m_start_tag_open = false;
  add_elem(elem, true);
  std::u16string markup = m_text.substr(length);
  m_text.erase(length);
  m_state = state;
  m_start_tag_open = start_tag_open;
  m_fresh_start_tag = fresh_start_tag;
  return xml_to_ustring(markup);
}

UString XmlDoc::escape(const UString& text) {
  const std::u16string units = xml_u16(text);
  std::size_t amps = 0;
  std::size_t lts = 0;
  std::size_t terminators = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'&') {
      ++amps;
    } else if (units[i] == u'<') {
      ++lts;
    } else if (units.compare(i, 3, k_cdata_close) == 0) {
      ++terminators;
      i += 2;
    }
  }
  if (amps == 0 && lts == 0 && terminators == 0) {
    return text;
  }
  // "&" grows by 4 units, "<" by 3 and "]]>" by 3, while a CDATA wrapper costs 12. So "a<b"
  // becomes "a&lt;b", and "&&&", which would also grow by 12, is wrapped: a tie goes to CDATA.
  const std::size_t escaped_length = units.size() + 4 * amps + 3 * lts + 3 * terminators;
  if (terminators == 0 && escaped_length >= units.size() + 12) {
    return xml_to_ustring(k_cdata_open + units + k_cdata_close);
  }
  std::u16string out;
  out.reserve(escaped_length);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'&') {
      out += u"&amp;";
    } else if (units[i] == u'<') {
      out += u"&lt;";
    } else if (units.compare(i, 3, k_cdata_close) == 0) {
      out += u"]]&gt;";
      // Skips the two units already handled; the loop's own step passes the third.
      i += 2;
    } else {
      out += units[i];
    }
  }
  return xml_to_ustring(out);
}

}  // namespace Kesh
