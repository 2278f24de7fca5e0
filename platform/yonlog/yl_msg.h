// Catalogue texts and printf-style formatting of the logging library.
#ifndef YONLOG_YL_MSG_H
#define YONLOG_YL_MSG_H

#include "platform/yonlog/yl_cell.h"

namespace Log {

class YlMsg {
 public:
  // The text of entry `index` (1-based) of a catalogue table for a locale (null or unknown: the table's own
  // text), as zero-terminated UTF-8 with the message identifier first. Null when the table has no such entry.
  // The table's entry 0 is "<name> <count>". The text stays valid for the life of the process.
  //
  // Besides the default, the test locale "en_XA" is known: the text after the identifier is written with
  // accented letters inside brackets, placeholders untouched.
  static const char* format(const char* const* table, int index, const char* locale);

  // Formats a printf-style UTF-8 format with `count` cells, each conversion taking the next cell. Null when
  // the format asks for more cells than there are, uses %n, or holds an unknown conversion; an argument is
  // never read as a format. With `kinds` (one per cell), a cell whose kind does not suit its conversion (a
  // number for "%s", a text for "%d") is written in its own form instead of being misread. The text belongs
  // to the calling thread and stays valid until its next call.
  static const char* format(const char* format, const cxPrintfArgVal* cells, int count,
                            const YlCellKind* kinds = nullptr);
};

}  // namespace Log

#endif  // YONLOG_YL_MSG_H
