// strutl: texts. Bounded copies and joins never write past their buffer, always end it with a zero byte
// (when it has room for one) and answer non-zero when the text was cut. Paths given to these calls may use
// "/" or "\" as separators.
#ifndef VCSTORE_STRUTL_H
#define VCSTORE_STRUTL_H

#include <stddef.h>

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

// Compares two texts as if every white-space character (blank, tab, line end, form feed, vertical tab) were
// removed from both: 0 when equal, else negative or positive as strcmp orders them. NULL counts as empty.
int strutl_cmp_ignore_whitespace(const char* a, const char* b);

// Copies `src` into `dest` of `size` bytes: 0, or 1084 when it was cut.
int strutl_cpy_buf(char* dest, const char* src, size_t size);
// Copies at most `n` characters of `src` into `dest` of `size` bytes: 0, or 1084 when they were cut.
int strutl_ncpy_buf(char* dest, const char* src, size_t n, size_t size);
// Appends `src` to the text in `dest` of `size` bytes in all: 0, or 1084 when it was cut.
int strutl_concat(char* dest, const char* src, size_t size);

// A reversible encoding of a text as lower-case hexadecimal, two characters a byte (2n characters and a
// zero byte for n bytes). An encoding that keeps texts to one safe alphabet, never a protection: anyone can
// turn it back. Both answer 0, or 1072 when `out` is too small or (tail) the input is not such an encoding.
int strutl_extract_head(const char* in, char* out, size_t out_size);
int strutl_extract_tail(const char* in, char* out, size_t out_size);

// Tokens of a text: the first call gives the text, later calls NULL, each answers the next token or NULL.
// Tokens are separated by runs of separator characters; a part in double quotes belongs to its token
// whatever it holds, and the quotes are removed. The text is changed in place; the state is the thread's.
char* strutl_tokenize(char* text, const char* separators);

// Removes white space at the start (`lead` non-zero) and the end (`trail` non-zero) in place; answers text.
char* strutl_strip_whitespace(char* text, int lead, int trail);
// Finds `word` in `text` from position `start`: 1 and its position in `*pos` (when not NULL), else 0.
int strutl_find_str(const char* text, size_t start, const char* word, size_t* pos);
// Turns ASCII letters to lower case (mode 0) or upper case (mode 1) in place; answers text.
char* strutl_cvt_case_string(char* text, int mode);
// Compares without case (ASCII letters), as strcmp orders; NULL counts as empty.
int strutl_stricoll(const char* a, const char* b);
// 1 when the first `length` characters of `text` are those of `prefix`, else 0.
int strutl_match_prefix(const char* text, const char* prefix, size_t length);
// The last character of `text` that is one of `chars`, or NULL.
char* strutl_strrpbrk(const char* text, const char* chars);
// Removes the first `n` characters of `text` in place (all of them when it is shorter).
void strutl_slide_tail(char* text, size_t n);
// Copies `in` to `out` with every character of `from` turned into `to`, and the count of changed characters
// in `*count` (when not NULL). `out` may be `in`; `out_size` 0 means `out` holds at least strlen(in) + 1
// bytes. Answers 0, or 1084 when cut.
int strutl_xlate_pname_sep(const char* in, const char* from, char to, char* out, size_t out_size, int* count);
// The length in bytes of a text in the native character set.
size_t strutl_mb_strlen(const char* text);
// Reads an unsigned number of the base (2-36) from the whole text: 0 and the value, or 1072.
int strutl_strtoul(const char* text, int base, unsigned long* value);
// snprintf: never past the buffer; answers the length of the whole text.
int strutl_snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Replaces the `length` characters at `pos` of the text in `buf` (of `size` bytes) by `replacement`: 0, or
// 1084 (text unchanged) when the result does not fit; 1072 when pos and length lie outside the text.
int strutl_replace_substr(char* buf, size_t size, size_t pos, size_t length, const char* replacement);
// Replaces occurrences of `find` in the text in `buf` (of `size` bytes; 0: the text's own length plus one)
// by `replacement`. Mode bits: STRUTL_FR_NOCASE compares without case (ASCII), STRUTL_FR_ALL replaces every
// occurrence left to right (replacements are not searched again), else only the first. Answers the number
// of replacements, or -1 (text unchanged) when the result would not fit.
enum { STRUTL_FR_NOCASE = 1, STRUTL_FR_ALL = 4 };
int strutl_find_replace_substr(char* buf, size_t size, const char* find, const char* replacement, int mode);

// Reads the whole file into the area (with a terminating zero byte); NULL when it cannot be read. `flags` and
// `reserved` are passed by callers and change nothing here.
char* strutl_read(stg_area_t area, const char* path, int flags, int whole, int reserved);
// Writes `data` as the whole file (made 0600 when new, never through a link): 0 or the code for the error.
int strutl_write(const char* data, const char* path, int flags, int reserved);

#ifdef __cplusplus
}
#endif

#endif
