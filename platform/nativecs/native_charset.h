// The project's one native character set: the setting DUVIRAD_NATIVE_CHARSET, by any name or alias ICU knows
// for it, UTF-8 when it is not set or empty. Every conversion from or to "DEFAULT" bytes uses it, and the
// compare engine takes its code set from it, each through ICU's own name of its converter, so that every
// alias of a set ("sjis", "cp932", "Shift_JIS") reads as that set everywhere. A name ICU does not know is
// refused before a server starts (envsettings::refused_settings). Read at each call, so a test that sets
// another value sees it at once.
#ifndef NATIVECS_NATIVE_CHARSET_H
#define NATIVECS_NATIVE_CHARSET_H

#include <string>

// The setting's value, or "UTF-8".
std::string duvirad_native_charset();

// ICU's own name of the converter for the character set `name` (any of its names or aliases), or empty when
// ICU knows none.
std::string duvirad_converter_name(const std::string& name);

// Whether the native character set is the set `name` names (any of its names or aliases).
bool duvirad_native_charset_is(const char* name);

#endif  // NATIVECS_NATIVE_CHARSET_H
