/*
 * Keeps XML text in its own string until the first parse, then in the parser, where text() finds
 * it.
 */
#include "server/tav/common/xml_prop_value.h"

#include "server/tav/common/text_xdr.h"

#include <utility>

#include "lib/keshxml/dom_parser.h"

namespace TavCommon {

XmlPropValue::XmlPropValue() = default;

// Defined where DomParser is complete, which deleting it needs.
XmlPropValue::~XmlPropValue() = default;

bool_t XmlPropValue::xdr(XDR* xdrs) {
  switch (xdrs->x_op) {
    // Without the reset, text() would still return the earlier parser's text.
    case XDR_DECODE: parser_.reset(); return xdr_utf8_text(xdrs, &text_);
    case XDR_ENCODE: return xdr_put_utf8_before_zero(xdrs, text().data(), text().size());
    case XDR_FREE: return 1;
  }
  return 0;
}

const std::string& XmlPropValue::text() const { return parser_ ? parser_->xml_doc_text() : text_; }

bool XmlPropValue::is_blank() const { return text().find_first_not_of(" \t\r\n") == std::string::npos; }

Kesh::DomParser& XmlPropValue::dom_parser() {
  if (!parser_) {
    // A reference that text() returned earlier loses the document here.
    parser_.reset(new Kesh::DomParser(std::move(text_)));
    text_.clear();
  }
  return *parser_;
}

}  // namespace TavCommon
