#include "applets/webcm/wqweb/lib/props/xml_response_element.h"

#include <new>

#include "platform/vcstore/base/xml_element.h"

XmlResponseElement* XmlResponseElement::open_root(const char* name, WQW_XmlRpc* operation) {
  std::unique_ptr<XmlResponseWriter> writer(XmlResponseWriter::create(operation));
  if (!writer) return nullptr;
  std::unique_ptr<XmlResponseElement> root(new (std::nothrow) XmlResponseElement(writer.get(), name));
  if (!root || writer->status() != 0) return nullptr;
  root->owned_writer_ = std::move(writer);
  return root.release();
}

XmlResponseElement::XmlResponseElement(XmlResponseWriter* writer, const char* name)
    : writer_(writer), name_(name != nullptr ? name : ""), depth_(writer->depth()), open_(true) {
  writer_->raise_depth();
  write_open_tag(name_, depth_);
}

XmlResponseElement::~XmlResponseElement() {
  if (open_ && writer_->status() == 0) close();
  owned_writer_.reset();
}

int XmlResponseElement::write_line(const std::string& text, int depth) {
  if (text.empty()) return 0;
  return writer_->append(std::string(static_cast<size_t>(depth > 0 ? 2 * depth : 0), ' ') + text + "\n");
}

int XmlResponseElement::write_open_tag(const std::string& name, int depth) {
  return write_line("<" + name + ">", depth);
}

int XmlResponseElement::write_close_tag(const std::string& name, int depth) {
  return write_line("</" + name + ">", depth);
}

// Recursion is bounded: parsed elements nest at most XML_Element::kMaxDepth deep, and the elements the
// requests build nest a few levels.
int XmlResponseElement::write_element(const XML_Element& element, int depth) {
  if (int result = write_open_tag(element.name(), depth)) return result;
  if (int result = write_line(escaped(element.text()), depth + 1)) return result;
  const XML_ElementList& children = element.children();
  for (int i = 0; i < children.count(); ++i) {
    if (int result = write_element(children.at(i), depth + 1)) return result;
  }
  return write_close_tag(element.name(), depth);
}

int XmlResponseElement::write_child(const XML_Element& element) { return write_element(element, depth_ + 1); }

int XmlResponseElement::flush() { return writer_->flush(); }

int XmlResponseElement::close() {
  if (!open_ || writer_->status() != 0) return writer_->status();
  write_close_tag(name_, depth_);
  writer_->lower_depth();
  writer_->flush();
  open_ = false;
  return writer_->status();
}

std::string XmlResponseElement::escaped(const char* text) {
  std::string out;
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *c; break;
    }
  }
  return out;
}
