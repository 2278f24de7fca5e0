// Conversions between the system's strings and the UTF-16 text of Xerces and the XML writer.
#ifndef KESHXML_XML_TEXT_H
#define KESHXML_XML_TEXT_H

#include <cstddef>
#include <string>

#include "lib/pellutil/ustring.h"

// XMLCh is char16_t.

namespace Kesh {

std::u16string xml_u16(const UString& text);
// A null text gives an empty string.
UString xml_to_ustring(const char16_t* text);
UString xml_to_ustring(const char16_t* text, std::size_t length);
UString xml_to_ustring(const std::u16string& text);
// UTF-8 for diagnostics; unpaired surrogates become U+FFFD.
std::string xml_to_utf8(const char16_t* text);
std::u16string xml_from_ascii(const std::string& text);
// The number in decimal, with a leading minus sign when negative.
std::u16string xml_decimal(long value);

}  // namespace Kesh

#endif
