// Converting one line between EUC-JP and Shift-JIS into a buffer that grows as needed, for the
// line-comparison engine and the text sources.
#ifndef MGRS_COMPARE_MERGE_VEXDEL_CONVERT_LINE_H
#define MGRS_COMPARE_MERGE_VEXDEL_CONVERT_LINE_H

#include <cstddef>

#include "lib/mgrs/compare_merge/codeset.h"

// Converts `length` bytes of `text` from the source to the destination code set into `*buffer` (malloc'ed,
// of `*buffer_size` bytes; allocated or grown here) and zero-terminates it. Answers the buffer, or none when
// nothing was converted (no conversion between those code sets, or a failure, reported as "vexdel" message
// 52): the caller then uses the line as it was. `*converted_length` is 0 unless the buffer is answered.
char* vexdel_convert_line(codeset_converter* converter, int source_codeset, int destination_codeset,
                          const char* text, std::size_t length, char** buffer, std::size_t* buffer_size,
                          std::size_t* converted_length);

#endif
