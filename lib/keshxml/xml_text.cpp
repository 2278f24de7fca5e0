/*
 * Converts text between UString, UTF-16 and UTF-8. The UString overloads for null-terminated text
 * and std::u16string both go through the one that takes a length, which leaves the result empty
 * for length zero.
 */
#include "lib/keshxml/xml_text.h"

#include <unicode/ustring.h>

namespace Kesh {

std::u16string xml_u16(const UString& text) {
  // c_str() writes into the string, and tag names and namespace URIs are shared by every thread: the units
  // are read from a copy.
  const UString copy(text);
  return std::u16string(copy.c_str(), copy.length());
}

UString xml_to_ustring(const char16_t* text) {
  return text == nullptr ? UString() : xml_to_ustring(text, std::char_traits<char16_t>::length(text));
}

UString xml_to_ustring(const char16_t* text, std::size_t length) {
  UString out;
  if (length != 0) {
    out.assign(text, static_cast<unsigned int>(length));
  }
  return out;
}

UString xml_to_ustring(const std::u16string& text) { return xml_to_ustring(text.data(), text.size()); }

std::string xml_to_utf8(const char16_t* text) {
  if (text == nullptr || *text == 0) {
    return std::string();
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // Measures only: without a buffer ICU stores the size in needed and reports an overflow, which
  // is the expected outcome here.
  u_strToUTF8WithSub(nullptr, 0, &needed, text, -1, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::string();
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  // ICU functions do nothing when entered with a failure status, so the overflow has to be cleared
  // before the real conversion.
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(&out[0], needed, nullptr, text, -1, 0xFFFD, nullptr, &status);
  return U_FAILURE(status) ? std::string() : out;
}

// Widens each char on its own, so it is right for ASCII only; UTF-8 sequences would not be
// decoded.
std::u16string xml_from_ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string xml_decimal(long value) { return xml_from_ascii(std::to_string(value)); }

}  // namespace Kesh
