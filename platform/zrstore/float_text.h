// The texts the store takes as a float: a field's value and a float filter's value.
#ifndef ZRSTORE_FLOAT_TEXT_H
#define ZRSTORE_FLOAT_TEXT_H

#include <string>

namespace zrstore {

// True for a decimal number that a double holds: an optional sign, digits with at most one point (a digit
// on one side of it at least), an optional exponent ("e" or "E", an optional sign, digits). Refused: blanks,
// "nan", "inf", "infinity", hexadecimal forms, and a value too large for a double or so small that it
// would read as zero. Both back ends then read the text as the same number: SQLite would take "nan" as 0 and
// "1e400" as infinity where PostgreSQL takes the first as NaN and refuses the second.
bool is_float_text(const std::u16string& text);

}  // namespace zrstore

#endif  // ZRSTORE_FLOAT_TEXT_H
