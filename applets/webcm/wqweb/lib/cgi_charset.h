// Conversion of request text from the client's character set into the native character set, stopping at the
// first byte that cannot be converted (nothing is ever substituted), so the request can say where it failed.
#ifndef WQWEB_CGI_CHARSET_H
#define WQWEB_CGI_CHARSET_H

#include <cstddef>
#include <string>

// Converts `length` bytes of `input` from the character set `from` (a name ICU knows; NULL is UTF-8) into
// the native set. Answers true with the whole text in `output`; false with `output` holding the text
// converted before the failure and `error_offset` the offset in `input` of the first byte that could not be
// converted (a character that is not one of `from`, or one the native set cannot hold).
bool cgi_to_native(const char* from, const char* input, size_t length, std::string& output,
                   size_t& error_offset);

#endif  // WQWEB_CGI_CHARSET_H
