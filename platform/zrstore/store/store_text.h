// Conversions between the UTF-16 text of the object model's interface and UTF-8.
#pragma once

#include <string>

namespace zrstore {

std::string to_utf8(const std::u16string& text);
std::u16string from_utf8(const std::string& text);
std::u16string decimal(long long value);
// The text with "&", "<", ">" and '"' written as entities, for element content and quoted attributes.
std::u16string xml_escaped(const std::u16string& text);
// Wipes a text that held a secret before its memory is given back.
void wipe(std::u16string& text);
void wipe(std::string& text);

}  // namespace zrstore
