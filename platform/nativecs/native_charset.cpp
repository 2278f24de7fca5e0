#include "platform/nativecs/native_charset.h"

#include <cstdlib>

std::string duvirad_native_charset() {
  const char* name = std::getenv("DUVIRAD_NATIVE_CHARSET");
  return name && *name ? name : "UTF-8";
}
