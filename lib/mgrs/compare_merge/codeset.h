// Code sets of Japanese text: guessing the code set of a line from its bytes, the code set of the process's
// native character set, and converting text between EUC-JP and Shift-JIS (ICU's "EUC-JP" and "windows-31j").
//
// Code sets are plain integers shared with the text sources and the line-comparison engine. Failures are
// reported through the catalogue "ks_codeset" and never stop the caller: a failed creation leaves conversion
// off, a failed conversion leaves the text as it was.
#ifndef MGRS_COMPARE_MERGE_CODESET_H
#define MGRS_COMPARE_MERGE_CODESET_H

#include <cstddef>

enum codeset_id {
  CODESET_ASCII = 0,
  CODESET_EUC_JP = 1,
  CODESET_SHIFT_JIS = 2,
  CODESET_ISO_2022_JP = 3,
  CODESET_UNKNOWN = 4,
};

enum codeset_result {
  CODESET_DONE = 0,
  CODESET_FAILED = 1,
  CODESET_FAILED_S_FALSE = 2,  // kept for callers; the ICU converters never answer it
  CODESET_TOO_SMALL = 3,
};

struct codeset_converter;

// The code set of the native character set (the setting DUVIRAD_NATIVE_CHARSET, default UTF-8), by any name
// or alias ICU knows for it: Shift_JIS (windows-31j, cp932, sjis) gives 2, ISO-8859-1 (latin1) or
// windows-1252 (cp1252) gives 0, anything else 4.
int codeset_locale();

// Guesses the code set (0 to 4) of `length` bytes of text.
int codeset_detect(const char* text, std::size_t length);

// A converter holding both directions, or none when it cannot be allocated. A direction that cannot be
// opened is reported and left missing.
codeset_converter* codeset_converter_create();
void codeset_converter_free(codeset_converter* converter);

// True when the converter can convert from the source code set (1 or 2).
bool codeset_converter_ready(const codeset_converter* converter, int source_codeset);

// Converts `length` bytes from the source code set (1 or 2) to the other one into `destination` of
// `capacity` bytes; `written` gets the bytes written. Answers a `codeset_result`.
int codeset_convert(codeset_converter* converter, int source_codeset, int destination_codeset,
                    const char* text, std::size_t length, char* destination, std::size_t capacity,
                    std::size_t* written);

#endif
