// The cells printf-style formatting reads its arguments from, shared by Log::YlMsg::format and the engine
// behind it.
#ifndef YONLOG_YL_CELL_H
#define YONLOG_YL_CELL_H

#include <cstdint>

// One formatting argument: an integer (sign-extended to 64 bits), the 8 bytes of a double, or a whole pointer
// to zero-terminated bytes. The formatter reads the cell as the conversion that consumes it asks.
union cxPrintfArgVal {
  std::int64_t i;
  double d;
  const char* s;
};
static_assert(sizeof(cxPrintfArgVal) == 8, "a cell is 8 bytes");

namespace Log {

// What a cell holds, when the caller says so.
enum class YlCellKind : unsigned char { Integer, Double, Text };

}  // namespace Log

#endif  // YONLOG_YL_CELL_H
