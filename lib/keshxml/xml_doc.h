// Kesh::XmlDoc: an XML document written as text, element by element, by the vocabulary's tag ids.
#ifndef KESHXML_XML_DOC_H
#define KESHXML_XML_DOC_H

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

// Writes one XML document as text, element by element, naming every element and attribute by a tag id of the
// vocabulary. Namespace prefixes are generated ("N1", "N2", ...) and every declaration lands in the root
// element's start tag, whichever element caused it; the declarations are inserted when the document is closed
// or its text is taken with inc_str().
class XmlDoc {
 public:
  class Elem;

  XmlDoc();
  // Writes the XML declaration and, unless root is 0, the root's start tag.
  explicit XmlDoc(XmlTag::Id root);
  // Writes the tree as the whole document and closes it.
  explicit XmlDoc(const Elem& elem);
  XmlDoc(const XmlDoc& other) = default;
  XmlDoc& operator=(const XmlDoc& other) = default;
  virtual ~XmlDoc();

  void set_indented_format();

  void add_ns(XmlTag::NsId ns, const UString& prefix);
  void add_ns(XmlTag::NsId ns);

  // default_ns says what happens to an element whose namespace has no prefix yet: false generates and
  // declares one; true writes the element unprefixed and declares its namespace as the default namespace in
  // its own start tag.
  XmlTag::Id push_elem(XmlTag::Id id, bool default_ns = false);
  // Ends the innermost open element; the nil id accepts any.
  void pop_elem(XmlTag::Id id = XmlTag::Id(0));

  void add_elem(XmlTag::Id id, bool default_ns = false);
  void operator()(XmlTag::Id id);
  void add_elem(XmlTag::Id id, const UString& body, bool escape = true);
  void add_elem(XmlTag::Id id, const char16_t* body, bool escape = true);
  // A narrow text would silently pick the default_ns form above.
  void add_elem(XmlTag::Id id, const char* body, bool escape = true) = delete;
  void add_elem_CDATA(XmlTag::Id id, const UString& text);
  void add_elem(const Elem& elem, bool default_ns = false);
  void append_elem_body(const UString& text, bool escape = true);

  // The value is escaped as attribute text: "&", "<", ">" and the double quote become references, any
  // other value is written unchanged.
  void add_attr(XmlTag::Id id, const UString& value);
  void add_attr(XmlTag::Id id, long value);
  void add_attr(XmlTag::Id id, const char* value) = delete;

  void add_comment(const UString& text);
  void add_processing_instruction(const UString& text);

  void close();

  // The whole text of the closed document, as UTF-16 or as UTF-8 bytes.
  UString str() const;
  std::string byte_array() const;
  // The text written so far, removed from the document.
  UString inc_str();
  // The markup of one tree, written with default-namespace declarations and taken out of the document again.
  UString str(const Elem& elem);

  // The escaped form of a text body: "&" and "<" become references and "]]>" becomes "]]&gt;", or, when that
  // would be longer, the whole text is wrapped in one CDATA section (never when it holds "]]>").
  static UString escape(const UString& text);

 private:
  void advance_state();
  void start_doc(XmlTag::Id root);
  void begin_elem(XmlTag::Id id, bool default_ns);
  void open_start_tag();
  void close_open_start_tag();
  void write_indent();
  void write_qualified_name(const XmlTag& tag, bool default_ns);
  void write_attr_name(const XmlTag& tag);
  UString ns_prefix(const XmlTag& tag, bool no_new);
  void insert_declarations();
  void write(const char16_t* text);
  void write(const UString& text);
  void write(const std::u16string& text);
  void end_elem_tag(XmlTag::Id id);
  void raise_state(int msg) const;

  std::u16string m_text;
  std::size_t m_decl_pos = 0;
  bool m_start_tag_open = false;
  bool m_indented = false;
  std::int32_t m_state = 0;
  XmlTag::Id m_root = XmlTag::Id(0);
  std::int32_t m_prefix_counter = 0;
  bool m_fresh_start_tag = true;
  std::deque<XmlTag::Id> m_stack;
  std::map<std::u16string, std::set<std::u16string>> m_ns_table;
};

}  // namespace Kesh

#endif
