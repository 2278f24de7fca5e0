/*
 * Converts a line into a buffer the caller owns and can pass again, so that later lines reuse its
 * space. A result that does not fit is retried with a doubled size; any other failure, or running
 * out of tries, is reported and answered with null.
 */
#include "lib/mgrs/compare_merge/vexdel_convert_line.h"

#include <cstdlib>
#include <string>

#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"

namespace {

// Between the two code sets a character never takes more than twice its bytes, so the first size fits; the
// doubling retry is bounded all the same.
constexpr std::size_t retry_growth_limit = 64;

}  // namespace

char* vexdel_convert_line(codeset_converter* converter, int source_codeset, int destination_codeset,
                          const char* text, std::size_t length, char** buffer, std::size_t* buffer_size,
                          std::size_t* converted_length) {
  *converted_length = 0;
  if (source_codeset == CODESET_ASCII || destination_codeset == CODESET_ASCII ||
      source_codeset == destination_codeset || !codeset_converter_ready(converter, source_codeset)) {
    return nullptr;
  }
  // Room for two bytes per input byte and the closing zero: 10 bytes ask for 21.
  std::size_t needed = 2 * length + 1;
  for (;;) {
    if (*buffer == nullptr || *buffer_size < needed) {
      char* grown = static_cast<char*>(std::realloc(*buffer, needed + 64));
      // A failed realloc leaves the old block valid, and `*buffer` still points to it for the
      // caller to free.
      if (grown == nullptr) break;
      *buffer = grown;
      *buffer_size = needed + 64;
    }
    (*buffer)[0] = '\0';
    std::size_t written = 0;
    int result = codeset_convert(converter, source_codeset, destination_codeset, text, length, *buffer,
                                 *buffer_size - 1, &written);
    if (result == CODESET_DONE) {
      (*buffer)[written] = '\0';
      *converted_length = written;
      return *buffer;
    }
    // For 10 bytes the limit is 704, so sizes go 21, 42 and on to 672, then 1344, which is the
    // last try.
    if (result != CODESET_TOO_SMALL || needed > retry_growth_limit * (length + 1)) break;
    needed *= 2;
  }
  // The copy supplies the zero byte that %s needs, since `text` is delimited only by `length`.
  imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_CANNOT_CONVERT,
             std::string(text, length).c_str());
  return nullptr;
}
