#include "server/tav/common/option_table.h"

#include <cctype>
#include <cstdio>

namespace TavCommon {

void print_to_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint_to_stderr(format, args);
  va_end(args);
}

void vprint_to_stderr(const char* format, va_list args) {
  vfprintf(stderr, format, args);
  fflush(stderr);
}

bool read_decimal(const char* text, int32_t& out, bool& digits) {
  out = 0;
  digits = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  bool overflow = false;
  for (; isdigit(*p); ++p) {
    digits = true;
    if (!overflow) {
      value = value * 10 + (*p - '0');
      overflow = value > static_cast<int64_t>(INT32_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (overflow || value > INT32_MAX || value < INT32_MIN) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace TavCommon
