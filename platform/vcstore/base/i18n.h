// i18n: character sets over ICU. Three special sets: 0 the native set (the setting DUVIRAD_NATIVE_CHARSET,
// UTF-8 by default, resolved at each conversion), 1 UTF-8, 2 UTF-16 in the host's byte order (the wide form
// of the core library's strings). Conversions stop at the first byte they cannot convert; nothing is ever
// substituted.
#ifndef VCSTORE_I18N_H
#define VCSTORE_I18N_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct i18n_charset_s* i18n_charset_t;

enum { I18N_CHARSET_NATIVE = 0, I18N_CHARSET_UTF8 = 1, I18N_CHARSET_UTF16 = 2 };

// Results of i18n_iconv_easy_ex besides 0.
enum {
  I18N_ERR_BAD_INPUT = -1,     // a byte sequence that is not a character of the source set
  I18N_ERR_UNMAPPABLE = -2,    // a character the target set does not hold
  I18N_ERR_TRUNCATED = -3,     // the input ends inside a character
  I18N_ERR_NO_CONVERTER = -4,  // a set ICU does not know (or not a special code)
  I18N_ERR_NO_MEMORY = -5      // out of memory, or an input above 1 GB
};

// The set for a special code, or NULL for another code.
i18n_charset_t i18n_charset_open_special(int code);
// The set's name as ICU knows it ("UTF-8", "ISO-8859-1", ...); valid until the thread's next call.
const char* i18n_charset_get_name(i18n_charset_t charset);

// Converts `length` bytes of `input` from one set to the other into a new buffer (ended by two zero bytes),
// its length in bytes in `*output_length`. Answers 0, or one of the errors above with `*error_offset` the
// offset in `input` of the first byte that could not be converted (the length itself for a truncated end).
int i18n_iconv_easy_ex(i18n_charset_t from, const char* input, size_t length, size_t* error_offset,
                       i18n_charset_t to, char** output, size_t* output_length);
// The same, answering the new buffer, or NULL when the input cannot be converted. `flags` is reserved (0).
char* i18n_iconv_easy(i18n_charset_t from, const char* input, size_t length, i18n_charset_t to, int flags,
                      size_t* output_length);
// Releases a buffer of the two calls above.
void i18n_iconv_free(char* buffer);

#ifdef __cplusplus
}
#endif

#endif
