/*
 * Turns a type's mangled name into its source form, or keeps the mangled one when that fails.
 */
#include "platform/zrobjmodel/zr_smart_ptr.h"

#include <cxxabi.h>
#include <cstdlib>

std::string zr_type_name(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && readable != nullptr) ? readable : type.name();
  // The demangler allocates with malloc, and free accepts null.
  std::free(readable);
  return name;
}
