/*
 * Converts text between UTF-16 and UTF-8 through ICU, writes numbers as digits, zeroes secrets and
 * escapes text for XML.
 */
#include "platform/storecommon/store_text.h"

#include <unicode/unistr.h>

#include <cstring>

namespace storecommon {

std::string to_utf8(const std::u16string& text) {
  std::string out;
  // The false says the text need not end in a null; ICU only borrows the buffer here, without
  // copying it.
  icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

std::u16string from_utf8(const std::string& text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::u16string decimal(long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

namespace {
void wipe_bytes(void* data, size_t size) {
  // Writes through volatile must be kept; plain ones could be dropped as dead stores, as the text
  // is cleared right after.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}
}  // namespace

void wipe(std::u16string& text) {
  wipe_bytes(&text[0], text.size() * sizeof(char16_t));
  text.clear();
}

void wipe(std::string& text) {
  wipe_bytes(&text[0], text.size());
  text.clear();
}

bool xml_escape(const std::u16string& text, std::u16string& out) {
  out.reserve(out.size() + text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\r': out += u"&#13;"; break;
      default:
        if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF) return false;
        // Each half of a surrogate pair lands here too: U+1F600 goes out unchanged as D83D, then
        // DE00.
        out += c;
    }
  }
  return true;
}

}  // namespace storecommon
