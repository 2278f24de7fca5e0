/*
 * Maps a locale name to a set of texts and makes the pseudo-accented form of a catalogue text.
 * yl_locale_find folds the name to one spelling, and yl_locale_translate passes the first word and
 * each printf conversion through, so the result still works as a format for the same arguments.
 */
#include "platform/yonlog/yl_locale.h"

#include <cctype>
#include <cstring>

namespace Log {

namespace {

const char* const kAccentedUpper[26] = {
    "Å", "Ɓ", "Ç", "Ð", "É", "Ƒ", "Ĝ", "Ĥ", "Î", "Ĵ", "Ķ", "Ļ", "Ṁ",
    "Ñ", "Ö", "Þ", "Ǫ", "Ŕ", "Š", "Ţ", "Û", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž",
};
const char* const kAccentedLower[26] = {
    "å", "ƀ", "ç", "ð", "é", "ƒ", "ĝ", "ĥ", "î", "ĵ", "ķ", "ļ", "ɱ",
    "ñ", "ö", "þ", "ǫ", "ŕ", "š", "ţ", "û", "ṽ", "ŵ", "ẋ", "ý", "ž",
};

// Copies one printf conversion starting at its '%' and returns the position after it.
const char* copy_conversion(const char* p, std::string& out) {
  out.push_back(*p++);
  while (*p != '\0' && std::strchr("-+ #0123456789.*hlLqjztI", *p) != nullptr) {
    out.push_back(*p++);
  }
  // Takes the conversion letter; for "%%" that is the second '%', at which the loop above stops. A
  // '%' that ends the text is copied alone.
  if (*p != '\0') {
    out.push_back(*p++);
  }
  return p;
}

}  // namespace

YlLocale yl_locale_find(const char* name) {
  if (name == nullptr) {
    return YlLocale::Default;
  }
  std::string key;
  // "en-XA.UTF-8" is folded to "en_xa".
  for (const char* p = name; *p != '\0' && *p != '.' && *p != '@'; ++p) {
    key.push_back(*p == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  }
  return key == "en_xa" ? YlLocale::PseudoAccented : YlLocale::Default;
}

std::string yl_locale_translate(const char* text, YlLocale locale) {
  if (locale == YlLocale::Default) {
    return text;
  }
  const char* p = text;
  std::string out;
  while (*p != '\0' && *p != ' ') {
    out.push_back(*p++);
  }
  if (*p == ' ') {
    out.push_back(*p++);
  }
  // "AB12 Open %s" becomes "AB12 [Öþéñ %s]"; a text of one word just gains "[]".
  out.push_back('[');
  while (*p != '\0') {
    const char c = *p;
    if (c == '%') {
      p = copy_conversion(p, out);
    } else if (c >= 'A' && c <= 'Z') {
      out += kAccentedUpper[c - 'A'];
      ++p;
    } else if (c >= 'a' && c <= 'z') {
      out += kAccentedLower[c - 'a'];
      ++p;
    } else {
      out.push_back(c);
      ++p;
    }
  }
  out.push_back(']');
  return out;
}

}  // namespace Log
