// The payload of an XML property value of either server's put requests: the text's UTF-8 bytes as received,
// and the document parsed from them the first time a provider asks for it (the parser is kept with the value
// and deleted with it, so a provider that walks the document twice parses it once). The bytes are taken out
// of the record once and handed to the parser, which reads them where they lie: a large document costs its
// bytes once before the parse.
//
// Wire form: the text form of the XML text (server/tav/common/text_xdr.h).
#ifndef TAVCOMMON_XML_PROP_VALUE_H
#define TAVCOMMON_XML_PROP_VALUE_H

#include "server/tav/common/xdr_object.h"

#include <memory>
#include <string>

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

  // The text's UTF-8 bytes.
  const std::string& text() const;
  // True when the text holds nothing but blanks, tabs and line ends (an empty text included).
  bool is_blank() const;
  // The document, parsed from the text on first use. A text that is not XML raises when the document is
  // walked, not here.
  Kesh::DomParser& dom_parser();

 private:
  // The text until the parser takes it.
  std::string text_;
  std::unique_ptr<Kesh::DomParser> parser_;
};

}  // namespace TavCommon

#endif
