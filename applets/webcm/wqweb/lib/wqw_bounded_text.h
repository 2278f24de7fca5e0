// Copies and formats into the library's fixed-size buffers. A text longer than its buffer is cut at the last
// whole character that fits (UTF-8, the native character set), so a cut never leaves half a character behind.
#ifndef WQWEB_WQW_BOUNDED_TEXT_H
#define WQWEB_WQW_BOUNDED_TEXT_H

#include <cstdarg>
#include <cstddef>

// Copies src into dst of size bytes (size > 0), zero-terminated; returns false when src was cut.
bool wqw_copy_bounded(char* dst, size_t size, const char* src);

// Appends src to the zero-terminated text in dst of size bytes; returns false when src was cut.
bool wqw_append_bounded(char* dst, size_t size, const char* src);

// vsnprintf into dst of size bytes (size > 0); a longer result is cut at a character boundary. Returns false
// when the result was cut or the format failed (dst is then empty).
bool wqw_vformat_bounded(char* dst, size_t size, const char* format, va_list args);
bool wqw_format_bounded(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The formatted text in a block from malloc of exactly its length (the caller frees it); NULL when out of
// memory.
char* wqw_strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // WQWEB_WQW_BOUNDED_TEXT_H
