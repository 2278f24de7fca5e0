/*
 * Turns elements into indented lines of XML text and passes them to a writer, which collects them
 * until a flush. Opening the root creates the writer and collects the open tag, children are
 * written recursively one level deeper, and closing collects the close tag and flushes. Failure
 * lives in the writer's status, which the element consults before closing, so a failed document
 * gets no further text.
 */
#include "applets/webcm/wqweb/lib/props/xml_response_element.h"

#include <cstdint>
#include <new>

#include "platform/vcstore/base/xml_element.h"

XmlResponseElement* XmlResponseElement::open_root(const char* name, WQW_XmlRpc* operation) {
  std::unique_ptr<XmlResponseWriter> writer(XmlResponseWriter::create(operation));
  if (!writer) return nullptr;
  // Declared after the writer, the root is destroyed first on the failure path; its destructor
  // still reads the writer's status, so this order matters.
  std::unique_ptr<XmlResponseElement> root(new (std::nothrow) XmlResponseElement(writer.get(), name));
  if (!root || writer->status() != 0) return nullptr;
  // Ownership moves only once everything has succeeded; from here deleting the root also deletes
  // and so finishes the writer.
  root->owned_writer_ = std::move(writer);
  return root.release();
}

XmlResponseElement::XmlResponseElement(XmlResponseWriter* writer, const char* name)
    : writer_(writer), name_(name != nullptr ? name : ""), depth_(writer->depth()), open_(true) {
  // depth_ was taken before this raise: the root keeps 0 while the writer moves to 1, the depth an
  // element opened next would get.
  writer_->raise_depth();
  write_open_tag(name_, depth_);
}

XmlResponseElement::~XmlResponseElement() {
  if (open_ && writer_->status() == 0) close();
  owned_writer_.reset();
}

int XmlResponseElement::write_line(const std::string& text, int depth) {
  if (text.empty()) return 0;
  // Only the start of the text is indented, so later lines of a multi-line text begin at column 0.
  // At depth 2, "x" becomes four blanks, "x" and a line feed.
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
  // The raw text is checked before the open tag is collected. A refusal also drops text collected
  // but not yet flushed, while parts already flushed stay sent.
  if (!xml10_text(element.text())) return writer_->refuse_text();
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
  // Marked closed even when the close tag or the flush failed, so the destructor does not try
  // again.
  open_ = false;
  return writer_->status();
}

// One pass over the input, so the "&" of an inserted entity is not escaped again: "a&b<c" gives
// "a&amp;b&lt;c". Null gives an empty string.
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

bool XmlResponseElement::xml10_text(const char* text) {
  const auto* c = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  while (*c != 0) {
    uint32_t code = *c;
    int more = 0;
    if (code < 0x80) {
      if (code < 0x20 && code != 0x09 && code != 0x0a && code != 0x0d) return false;
      ++c;
      continue;
    }
    // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII; a
    // stray continuation byte falls through to the refusal.
    if (code >= 0xc2 && code <= 0xdf) {
      code &= 0x1f;
      more = 1;
    } else if (code >= 0xe0 && code <= 0xef) {
      code &= 0x0f;
      more = 2;
    } else if (code >= 0xf0 && code <= 0xf4) {
      code &= 0x07;
      more = 3;
    } else {
      return false;
    }
    const int length = more + 1;
    for (int i = 1; i <= more; ++i) {
      // The terminating zero fails this test, so a sequence cut off at the end of the text is
      // refused without reading past it. For E2 82 AC the code grows from 0x02 to 0x82 to 0x20AC.
      if ((c[i] & 0xc0) != 0x80) return false;
      code = (code << 6) | (c[i] & 0x3f);
    }
    // Overlong forms, surrogates, the two non-characters XML excludes and code points beyond Unicode.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff) {
      return false;
    }
    c += length;
  }
  return true;
}
