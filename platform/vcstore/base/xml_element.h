// XML_Element and XML_ElementList: the parsed form of an XML request (a name, a text and an ordered list of
// sub-elements) and the element trees callers build to write back. Elements are values: copying one copies
// its sub-element list. The list shares its entries between copies until one of them changes, so handing
// copies around costs nothing however large the tree.
//
// XML_Element::parse reads a document through the hardened parser set-up (no document type, DTD or outside
// entity is ever loaded; the size is bounded) and refuses elements nested deeper than kMaxDepth, so that
// every walk over a parsed tree stays within a bounded recursion.
#ifndef VCSTORE_XML_ELEMENT_H
#define VCSTORE_XML_ELEMENT_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class XML_Element;

class XML_ElementList {
 public:
  XML_ElementList();
  int count() const;
  const XML_Element& at(int index) const;
  void append(const XML_Element& element);
  // 0, or 1072 for an index outside the list.
  int remove(int index);

 private:
  // Copy on write: the entries are shared until a list that shares them changes.
  void own();
  std::shared_ptr<std::vector<XML_Element>> entries_;
};

class XML_Element {
 public:
  // The deepest nesting parse accepts (the document's root is at depth 1).
  static constexpr int kMaxDepth = 200;

  // A null element: empty name and text, no sub-elements.
  XML_Element();
  XML_Element(const char* name, const char* text);

  bool is_null() const { return null_; }
  const char* name() const { return name_.c_str(); }
  const char* text() const { return text_.c_str(); }
  void set_text(const char* text) { text_ = text ? text : ""; }
  const XML_ElementList& children() const { return children_; }
  XML_ElementList& children() { return children_; }

  // Parses `length` bytes into the document's root element. An element's text is its character data (text
  // and CDATA sections joined, character and the five predefined entity references expanded) in UTF-8,
  // byte for byte; character data that is only white space (the indentation between elements) counts as
  // no text. Comments and processing instructions are skipped. 0; 1072 for a document the parser refuses
  // (its reason is printed as an error message), a document type of any kind, or nesting deeper than
  // kMaxDepth. `out` is a null element on failure.
  static int parse(const char* text, size_t length, XML_Element& out);
  // The same for a document whose root must be named `root` (prefix and all): another root is refused (1072)
  // at its start tag, before the rest of the document is read.
  static int parse(const char* text, size_t length, const char* root, XML_Element& out);

 private:
  friend class XmlElementBuilder;
  bool null_ = true;
  std::string name_;
  std::string text_;
  XML_ElementList children_;
};

#endif  // VCSTORE_XML_ELEMENT_H
