// The payload of an XML property value of either server's put requests: the text as received, and the
// document parsed from it the first time a provider asks for it (the parser is kept with the value and
// deleted with it, so a provider that walks the document twice parses it once).
//
// Wire form: the text form of the XML text (server/tav/common/text_xdr.h).
#ifndef TAVCOMMON_XML_PROP_VALUE_H
#define TAVCOMMON_XML_PROP_VALUE_H

#include "server/tav/common/xdr_object.h"

#include <memory>

#include "lib/pellutil/ustring.h"

namespace Kesh {
class DomParser;
}

namespace TavCommon {

class XmlPropValue : public XdrObject {
 public:
  XmlPropValue();
  ~XmlPropValue() override;
  XmlPropValue(const XmlPropValue&) = delete;
  XmlPropValue& operator=(const XmlPropValue&) = delete;

  // The text; decoding forgets a document parsed from an earlier text.
  bool_t xdr(XDR* xdrs) override;

  const Kesh::UString& text() const { return text_; }
  // The document, parsed from the text's UTF-8 bytes on first use. A text that is not XML raises when the
  // document is walked, not here.
  Kesh::DomParser& dom_parser();

 private:
  Kesh::UString text_;
  std::unique_ptr<Kesh::DomParser> parser_;
};

}  // namespace TavCommon

#endif
