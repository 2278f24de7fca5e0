// Reads of a decoding stream that take words and bytes where they lie in the stream's buffer, several in one
// step where the buffer holds them all, and read them the usual way where it does not (a short buffer, a
// record fragment that ends, a stream that never hands its buffer out). The values read, the failures, and
// where the stream stands once a read succeeds are those of reading each word with xdr_u_int or xdr_enum and
// each run of bytes with xdr_opaque: only the number of steps changes.
//
// - xdr_bytes_in_place: bytes where they lie, for a caller that copies them out itself.
// - xdr_read_opaque: bytes copied out, as xdr_opaque copies them.
// - xdr_ustring_bytes, xdr_utf8_text_bytes: the text of a string whose byte count is already read.
// - EnumBlockReader: a run of enums of which the first few are known to be there.
// - CountedTextReader: a run of strings, each string's bytes taken with the byte count of the next one.
#ifndef TAVCOMMON_XDR_BLOCK_READER_H
#define TAVCOMMON_XDR_BLOCK_READER_H

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavCommon {

// The `count` bytes at the stream's position, taken with their padding where the buffer holds them all; null,
// with nothing taken, where it does not (the caller then reads them the usual way).
const char* xdr_bytes_in_place(XDR* xdrs, unsigned count);

// Reads `count` opaque bytes and their padding into `out` as xdr_opaque does.
bool_t xdr_read_opaque(XDR* xdrs, char* out, unsigned count);

// Decodes the bytes of a string whose byte count has already been read (for readers that look at the count
// before they take the text). A count larger than the bytes left fails before anything is allocated and
// leaves the target as it was; other failures may leave it changed.
bool_t xdr_ustring_bytes(XDR* xdrs, unsigned count, Kesh::UString* text);
// The same, keeping the text as its UTF-8 bytes.
bool_t xdr_utf8_text_bytes(XDR* xdrs, unsigned count, std::string* bytes);

// Enums of a decoding stream, the first `words` of them taken from the stream's buffer in one step where it
// holds them all, the rest read one by one.
class EnumBlockReader {
 public:
  EnumBlockReader(XDR* xdrs, unsigned words);

  bool_t read(enum_t* value) {
    if (next_ == end_) {
      return xdr_enum(xdrs_, value);
    }
    uint32_t word = 0;
    std::memcpy(&word, next_++, sizeof word);
    *value = static_cast<enum_t>(ntohl(word));
    return 1;
  }

 private:
  XDR* xdrs_;
  const int32_t* next_ = nullptr;
  const int32_t* end_ = nullptr;
};

// Strings of a decoding stream that lie one after the other, each a byte count and its bytes padded to four.
// Where the stream's buffer holds a string's bytes and the count after them, both are taken in one step and
// the count is kept for the next read: a caller says whether another string follows, so that nothing past
// the run is read ahead.
class CountedTextReader {
 public:
  explicit CountedTextReader(XDR* xdrs) : xdrs_(xdrs) {}

  // Reads the next string into `text`.
  bool_t read(Kesh::UString* text, bool another_follows);
  // Reads the next string, which mostly repeats the one the previous call of read_repeated read into the
  // same `text`: where the buffer holds its bytes and they are those, `*same` is set and `text` is left as
  // it was (it already holds what they decode to). Another string always follows it.
  bool_t read_repeated(Kesh::UString* text, bool* same);

 private:
  // Strings up to this many bytes are decoded where they lie in the buffer.
  static constexpr unsigned kMostInPlaceBytes = 1024;
  // Strings up to this many bytes are compared with those read_repeated read before.
  static constexpr unsigned kMostRepeatedBytes = 64;

  bool_t read_count(unsigned* count);
  // The `count` bytes of the string whose count was just read, where the buffer holds them, with the count
  // after them where `another_follows` and the buffer holds that too; null, with nothing taken, otherwise.
  const char* take_in_place(unsigned count, bool another_follows);

  XDR* xdrs_;
  unsigned count_ahead_ = 0;
  bool has_count_ahead_ = false;
  // The bytes read_repeated last decoded, while `repeated_known_`.
  std::string repeated_;
  bool repeated_known_ = false;
};

}  // namespace TavCommon

#endif
