// Texts as the stand-ins store them: conversions between the UTF-16 text of their interfaces and UTF-8,
// decimal numbers, XML character data, and the wiping of secrets.
#ifndef STORECOMMON_STORE_TEXT_H
#define STORECOMMON_STORE_TEXT_H

#include <string>

namespace storecommon {

std::string to_utf8(const std::u16string& text);
std::u16string from_utf8(const std::string& text);
std::u16string decimal(long long value);
// Appends the text to `out` as XML element content or a quoted attribute value: "&", "<", ">", '"' and
// carriage return as references, so that a parser gives back exactly the text (a raw carriage return would
// come back as a line feed). False at the first character XML 1.0 cannot carry (below U+0020 other than tab,
// line feed and carriage return; U+FFFE; U+FFFF): `out` then holds what came before it.
bool xml_escape(const std::u16string& text, std::u16string& out);
// Wipes a text that held a secret before its memory is given back.
void wipe(std::u16string& text);
void wipe(std::string& text);

}  // namespace storecommon

// The change-request stand-in names these in its own namespace.
namespace zrstore {
using storecommon::decimal;
using storecommon::from_utf8;
using storecommon::to_utf8;
using storecommon::wipe;
using storecommon::xml_escape;
}  // namespace zrstore

#endif  // STORECOMMON_STORE_TEXT_H
