#include "server/tav/common/xml_prop_value.h"

#include "server/tav/common/text_xdr.h"

#include "lib/keshxml/dom_parser.h"

namespace TavCommon {

XmlPropValue::XmlPropValue() = default;

XmlPropValue::~XmlPropValue() = default;

bool_t XmlPropValue::xdr(XDR* xdrs) {
  if (xdrs->x_op == XDR_DECODE) {
    parser_.reset();
  }
  return xdr_ustring(xdrs, &text_);
}

Kesh::DomParser& XmlPropValue::dom_parser() {
  if (!parser_) {
    parser_.reset(new Kesh::DomParser(utf8_text(text_)));
  }
  return *parser_;
}

}  // namespace TavCommon
