// XmlResponseElement: an open element of an XML response document (in practice its root), and the text form
// every element is written in. Each line is two spaces per level of depth, its content and a line feed; an
// element at depth d is its open tag "<name>" at d, its text (when not empty) at d + 1, its sub-elements at
// d + 1 and its close tag "</name>" at d. There is no declaration, attribute, empty-element tag or blank
// line; a text holding line feeds is written in one piece, and "&", "<" and ">" in it become "&amp;",
// "&lt;" and "&gt;". The document has no declaration and is therefore XML 1.0: a text holding a character
// XML 1.0 cannot carry (a control character other than tab, line feed and carriage return, U+FFFE, U+FFFF,
// or bytes that are no UTF-8) fails the writer (XmlResponseWriter::refuse_text) instead of making the
// document ill-formed. The root is at depth 0; what is written into it goes out only with a flush or the
// close.
//
//   std::unique_ptr<XmlResponseElement> root(XmlResponseElement::open_root("xmlreq:response", operation));
//   root->write_child(element);  root->flush();   // one "xmlContinueDocument" part per flush
//   root->close();                                  // the close tag, flushed; deleting the root finishes
//                                                   // its writer ("xmlEndDocument")
#ifndef WQWEB_PROPS_XML_RESPONSE_ELEMENT_H
#define WQWEB_PROPS_XML_RESPONSE_ELEMENT_H

#include <memory>
#include <string>

#include "applets/webcm/wqweb/lib/props/xml_response_writer.h"

class WQW_XmlRpc;
class XML_Element;

class XmlResponseElement {
 public:
  // A writer over the operation and the root element over it, its open tag collected; none when the
  // writer cannot be made or its status is not 0 once the tag is collected. The root owns its writer.
  static XmlResponseElement* open_root(const char* name, WQW_XmlRpc* operation);
  // Opens an element at the writer's depth (raising it by one) and collects its open tag.
  XmlResponseElement(XmlResponseWriter* writer, const char* name);
  // Closes the element when it is open and the writer's status is 0, then finishes an owned writer.
  ~XmlResponseElement();
  XmlResponseElement(const XmlResponseElement&) = delete;
  XmlResponseElement& operator=(const XmlResponseElement&) = delete;

  // An empty text writes nothing and answers 0; otherwise the indentation, the text and a line feed.
  int write_line(const std::string& text, int depth);
  int write_open_tag(const std::string& name, int depth);
  int write_close_tag(const std::string& name, int depth);
  // The element in the text form above; the first nonzero result stops it and is answered.
  int write_element(const XML_Element& element, int depth);
  // The element at this element's depth + 1; nothing is sent until a flush.
  int write_child(const XML_Element& element);
  int flush();
  // Not open: the writer's status. Writer not good: its status, the element left open. Otherwise the close
  // tag, the depth lowered, a flush, and the element closed.
  int close();

  XmlResponseWriter* writer() const { return writer_; }
  int depth() const { return depth_; }
  bool is_open() const { return open_; }

  // The text with "&", "<" and ">" written as entities.
  static std::string escaped(const char* text);
  // Whether every character of the UTF-8 text is one an XML 1.0 document can carry.
  static bool xml10_text(const char* text);

 private:
  XmlResponseWriter* writer_;
  std::unique_ptr<XmlResponseWriter> owned_writer_;
  std::string name_;
  int depth_;
  bool open_;
};

#endif  // WQWEB_PROPS_XML_RESPONSE_ELEMENT_H
