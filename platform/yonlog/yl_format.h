// The printf engine behind Log::YlMsg::format: walks the format itself and hands each conversion, with the
// value of its cell, to snprintf one at a time, so no argument can ever act as a format.
#ifndef YONLOG_YL_FORMAT_H
#define YONLOG_YL_FORMAT_H

#include <string>

#include "platform/yonlog/yl_cell.h"

namespace Log {

// Formats into out; false when the format needs more than `count` cells, uses %n, or holds a conversion,
// width or precision that is not accepted. kinds may be null (every cell is read as its conversion asks).
bool yl_format_cells(const char* format, const cxPrintfArgVal* cells, int count, const YlCellKind* kinds,
                     std::string& out);

}  // namespace Log

#endif  // YONLOG_YL_FORMAT_H
