// Locales of the catalogue texts: the default (the catalogue's own text) and the pseudo-translated test
// locale.
#ifndef YONLOG_YL_LOCALE_H
#define YONLOG_YL_LOCALE_H

#include <string>

namespace Log {

enum class YlLocale { Default, PseudoAccented };

// Null, empty and every locale without texts of its own give Default. Case, '-' or '_' between language and
// region, and a ".codeset" or "@modifier" suffix do not matter.
YlLocale yl_locale_find(const char* name);

// The catalogue text for the locale: the identifier (the first word) unchanged, then the rest with every
// ASCII letter replaced by an accented one and put in brackets; printf conversions are kept as they are.
std::string yl_locale_translate(const char* text, YlLocale locale);

}  // namespace Log

#endif  // YONLOG_YL_LOCALE_H
