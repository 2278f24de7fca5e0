/*
 * Builds one line from a fixed name and two macros that the build may define beforehand, and sends
 * it to standard output or into a caller's buffer.
 */
#include "lib/keshxml/keshxml_verid.h"

#include <cstdio>

#ifndef KESHXML_VERSION_TEXT
#define KESHXML_VERSION_TEXT "unknown"
#endif
#ifndef KESHXML_BUILD_STAMP
#define KESHXML_BUILD_STAMP __DATE__ " " __TIME__
#endif

namespace {

const char* const k_library_name = "libkeshxml";
const int k_name_width = 33;

}  // namespace

int libkeshxml_print_verid() {
  int n =
      std::printf("%-*s %s (%s)\n", k_name_width, k_library_name, KESHXML_VERSION_TEXT, KESHXML_BUILD_STAMP);
  std::fflush(stdout);
  return n;
}

int libkeshxml_sprint_verid(char* buf, std::size_t size) {
  // A result of size or more means the line was cut.
  return std::snprintf(buf, size, "%-*s %s (%s)\n", k_name_width, k_library_name, KESHXML_VERSION_TEXT,
                       KESHXML_BUILD_STAMP);
}
