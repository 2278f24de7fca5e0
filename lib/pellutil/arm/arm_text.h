// Text cutting shared by the ARM buffer classes, whose sub-buffers carry texts of limited length.
#ifndef KESH_ARM_TEXT_H
#define KESH_ARM_TEXT_H

#include "lib/pellutil/ustring.h"

namespace Kesh {

// The first max_chars code units of the text. A surrogate pair that the cut would split is left out whole,
// since half a pair has no UTF-8 form and would turn the whole text into nothing.
UString arm_text_prefix(const UString& text, unsigned int max_chars);

}  // namespace Kesh

#endif  // KESH_ARM_TEXT_H
