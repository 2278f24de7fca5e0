// The project's one native character set: the setting DUVIRAD_NATIVE_CHARSET, UTF-8 when it is not set or
// empty. Every conversion from or to "DEFAULT" bytes uses it. Read at each call, so a test that sets
// another value sees it at once.
#pragma once

#include <string>

std::string duvirad_native_charset();
