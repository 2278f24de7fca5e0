/*
 * Shortens a text that exceeds the limit, stepping back one unit when the cut would part a
 * surrogate pair.
 */
#include "lib/pellutil/arm/arm_text.h"

#include <unicode/utf16.h>

namespace Kesh {

UString arm_text_prefix(const UString& text, unsigned int max_chars) {
  if (text.length() <= max_chars) {
    return text;
  }
  unsigned int n = max_chars;
  if (n > 0 && U16_IS_LEAD(text[n - 1]) && U16_IS_TRAIL(text[n])) {
    --n;
  }
  return text.substr(0, n);
}

}  // namespace Kesh
