// The message catalogue "vexdel" of the line-comparison engine (library "text_file_delta_mgrs", facility 63):
// 54 printf-style texts addressed by 0-based index, each with its message id. Code names the texts it reports
// through `vexdel_message`; the other texts belong to the catalogue for its other users.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_CATALOGUE_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_CATALOGUE_H

#include "platform/vcstore/base/imsg.h"

constexpr const char* vexdel_catalogue_library = "text_file_delta_mgrs";
constexpr const char* vexdel_catalogue_name = "vexdel";
constexpr unsigned short vexdel_catalogue_facility = 63;
constexpr int vexdel_catalogue_count = 54;

extern const char* const vexdel_catalogue_texts[vexdel_catalogue_count];
extern const unsigned short vexdel_catalogue_ids[vexdel_catalogue_count];

// The catalogue record handed to the message facility.
extern const imsg_catalogue_t vexdel_catalogue;

// Indexes of the texts the engine reports.
enum vexdel_message {
  VEXDEL_MSG_CANNOT_OPEN = 0,           // "Unable to open file "%s": %s"
  VEXDEL_MSG_CANNOT_ACCESS = 1,         // "Trouble accessing file "%s": %s"
  VEXDEL_MSG_UNEXPECTED_EOF = 5,        // "Unexpected end-of-file reading "%s"."
  VEXDEL_MSG_LINE_TOO_LONG = 6,         // ""%s" is not a 'text file': it contains a line exceeding %d bytes."
  VEXDEL_MSG_CONTAINS_NUL = 7,          // ""%s" is not a 'text file': it contains a '\000'."
  VEXDEL_MSG_USE_OTHER_MANAGER = 8,     // "Use a different type manager (such as compressed file)."
  VEXDEL_MSG_NOT_TEXT_FILE = 9,         // not a regular file
  VEXDEL_MSG_TOO_FEW_FILES = 11,        // "Too few files were specified for diff or merge."
  VEXDEL_MSG_UNKNOWN_DIFFERENCE = 19,   // "Unknown/Unexpected type of difference detected in %s"
  VEXDEL_MSG_NO_BINARY_CHECKIN = 34,    // after a zero byte, operation "create_version"
  VEXDEL_MSG_NO_BINARY_DIFF = 35,       // after a zero byte, the compare and merge operations
  VEXDEL_MSG_NO_BINARY_OPERATION = 36,  // after a zero byte, another operation "%s"
  VEXDEL_MSG_NO_BINARY_PROGRAM = 37,    // after a zero byte, a named program "%s"
  VEXDEL_MSG_NO_BINARY = 38,            // after a zero byte, no name
  VEXDEL_MSG_NO_MEMORY = 47,            // "Memory allocation failed: %s"
  VEXDEL_MSG_LOCALE_UNKNOWN = 48,       // conversions off: the locale's code set is plain or unknown
  VEXDEL_MSG_SAME_CODESET = 49,         // conversions off: file and locale code sets agree ("%s")
  VEXDEL_MSG_NO_CONVERTER = 50,         // conversions off: no converter
  VEXDEL_MSG_UNKNOWN_CODESET = 51,      // "Unknown codeset appears in line %s"
  VEXDEL_MSG_CANNOT_CONVERT = 52,       // "Unable to convert line %s"
  VEXDEL_MSG_NUL_BEYOND_SIZE = 53,      // internal error: a zero byte past the file's size
};

#endif
