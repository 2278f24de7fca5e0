/*
 * Compares two texts in one pass, without copies, by skipping white space before each pair of
 * characters.
 */
#include "platform/vcstore/strutl.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skip_space(const char* p) {
  while (*p && is_space(*p)) ++p;
  return p;
}

}  // namespace

extern "C" {

int strutl_cmp_ignore_whitespace(const char* a, const char* b) {
  const char* p = a ? a : "";
  const char* q = b ? b : "";
  for (;;) {
    p = skip_space(p);
    q = skip_space(q);
    // Gives 0 when both end together; unsigned, so bytes above 0x7f sort after ASCII.
    if (*p != *q || !*p) return static_cast<unsigned char>(*p) - static_cast<unsigned char>(*q);
    ++p;
    ++q;
  }
}

}  // extern "C"
