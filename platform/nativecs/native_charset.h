// The project's one native character set: the setting DUVIRAD_NATIVE_CHARSET, UTF-8 when it is not set or
// empty. Every conversion from or to "DEFAULT" bytes uses it. Read at each call, so a test that sets
// another value sees it at once.
#ifndef NATIVECS_NATIVE_CHARSET_H
#define NATIVECS_NATIVE_CHARSET_H

#include <string>

std::string duvirad_native_charset();

#endif  // NATIVECS_NATIVE_CHARSET_H
