#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length at which the first limit bytes of text can be kept without ending in half a character: limit
// when the last character among them is whole, else the start of that character. Bytes that are not UTF-8 are
// cut where the limit falls.
size_t character_cut(const char* text, size_t limit) {
  size_t steps = 0;
  while (steps < limit && steps < 4 && is_continuation(static_cast<unsigned char>(text[limit - 1 - steps]))) {
    ++steps;
  }
  if (steps == limit || steps == 4) {
    return limit;
  }
  const size_t lead_at = limit - 1 - steps;
  const unsigned char lead = static_cast<unsigned char>(text[lead_at]);
  size_t length = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  return length > steps + 1 ? lead_at : limit;
}

}  // namespace

bool wqw_copy_bounded(char* dst, size_t size, const char* src) {
  dst[0] = '\0';
  return wqw_append_bounded(dst, size, src);
}

bool wqw_append_bounded(char* dst, size_t size, const char* src) {
  const size_t used = std::strlen(dst);
  const size_t room = size - 1 - used;
  const size_t length = std::strlen(src);
  if (length <= room) {
    std::memcpy(dst + used, src, length + 1);
    return true;
  }
  const size_t cut = character_cut(src, room);
  std::memcpy(dst + used, src, cut);
  dst[used + cut] = '\0';
  return false;
}

bool wqw_vformat_bounded(char* dst, size_t size, const char* format, va_list args) {
  const int n = std::vsnprintf(dst, size, format, args);
  if (n < 0) {
    dst[0] = '\0';
    return false;
  }
  if (static_cast<size_t>(n) < size) {
    return true;
  }
  dst[character_cut(dst, size - 1)] = '\0';
  return false;
}

bool wqw_format_bounded(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool whole = wqw_vformat_bounded(dst, size, format, args);
  va_end(args);
  return whole;
}

char* wqw_strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* text = n < 0 ? nullptr : static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (text != nullptr) {
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
  }
  va_end(again);
  return text;
}
