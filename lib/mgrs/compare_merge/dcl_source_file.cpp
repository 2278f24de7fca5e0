/*
 * Holds the text of one file and converts it from the file's code set to the locale's on loading,
 * and back on saving. The text is in text_, or in buffer_ between reserve and end_append; text()
 * picks the one in use. A length_ of 0 means that no length is set and the size of the text
 * counts. The conversion state is shared by the whole process, so set_codeset_state must run
 * before the loads and saves it is meant for. File errors become a message and a status code.
 */
#include "lib/mgrs/compare_merge/dcl_source_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/mgrs/compare_merge/codeset.h"
#include "lib/mgrs/compare_merge/dcl_file.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/compare_merge/vexdel_convert_line.h"
#include "platform/vcstore/base/imsg.h"

namespace {

struct TextCodesetState {
  int converting = 0;
  int file_codeset = 0;
  int locale_codeset = 0;
  codeset_converter* converter = nullptr;
  char* buffer = nullptr;
  std::size_t buffer_size = 0;
};

// Process-wide and never destroyed; the server runs one request at a time.
TextCodesetState& codeset_state() {
  static TextCodesetState* s = new TextCodesetState;
  return *s;
}

// The text converted between the two code sets, or none when it stays as it is.
const char* convert(const char* text, std::size_t length, int from, int to, std::size_t* converted) {
  TextCodesetState& s = codeset_state();
  // Null tells the caller to use its own bytes. A converted text may lie in the shared buffer, so
  // it must be used before the next conversion or change of state.
  if (!s.converting) return nullptr;
  return vexdel_convert_line(s.converter, from, to, text, length, &s.buffer, &s.buffer_size, converted);
}

// The file class's error report: on a server, the exception's text as an error message, which the status
// then captures.
void report(const DCL_FileException& e) { imsg_print(IMSG_KIND_ERROR, "%s\n", IMSG_NO_CATALOGUE, e.what()); }

// Steps over one character: whole multibyte characters when the locale has them.
std::size_t char_length(const char* p, std::size_t left) {
  if (MB_CUR_MAX < 2) return 1;
  int n = std::mblen(p, left);
  // mblen answers 0 for a zero byte and -1 for an invalid sequence; both count as one byte, so the
  // caller's loop moves on.
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// Writes the runs between line ends and replaces "\r\n", "\r" and "\n" alike with line_end. With
// "\n" as line_end, "a\r\nb\rc" is written as "a\nb\nc".
void write_with_line_ends(DCL_File& file, const char* data, std::size_t length, const char* line_end) {
  const std::size_t end_length = std::strlen(line_end);
  std::size_t start = 0, i = 0;
  while (i < length) {
    char c = data[i];
    if (c == '\r' || c == '\n') {
      file.write(data + start, i - start);
      file.write(line_end, end_length);
      i += (c == '\r' && i + 1 < length && data[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      // Whole characters are stepped over, so that a later byte of a multibyte character is not
      // mistaken for a line end.
      i += char_length(data + i, length - i);
    }
  }
  if (start < length) file.write(data + start, length - start);
}

}  // namespace

DCL_SourceFile::DCL_SourceFile() : DCL_Source(DCL_SOURCE_TEXT) {}

DCL_SourceFile::DCL_SourceFile(const char* text) : DCL_Source(DCL_SOURCE_TEXT), text_(text ? text : "") {}

DCL_SourceFile::DCL_SourceFile(const std::string& text) : DCL_Source(DCL_SOURCE_TEXT), text_(text) {}

DCL_SourceFile::DCL_SourceFile(std::string&& text) : DCL_Source(DCL_SOURCE_TEXT), text_(std::move(text)) {}

DCL_SourceFile::~DCL_SourceFile() = default;

DCL_Source* DCL_SourceFile::clone() const { return new DCL_SourceFile(text()); }

// Starts buffered appending. Text already present is copied to the buffer so that appends continue
// it; text_ itself stays until end_append swaps the two.
void DCL_SourceFile::reserve(std::size_t size) {
  buffering_ = true;
  buffer_.clear();
  buffer_.reserve(size + 1);
  if (!text_.empty()) {
    buffer_ = text_;
    length_ = text_.size();
  }
}

void DCL_SourceFile::append(const DCL_Source& other, int newline_between) {
  const std::string& more = other.text();
  // The other source's set length can be shorter than its text, and then limits what is taken: a
  // length of 5 on 8 characters appends 5.
  const std::size_t more_length = std::min(other.length(), more.size());
  std::string& into = buffering_ ? buffer_ : text_;
  if (buffering_ && into.capacity() < into.size() + 1 + more_length + 1) {
    into.reserve(into.size() + 1 + more_length + 1);
  }
  // The line feed is added just between two texts: "a" and "b" give "a\nb", "a\n" and "b" give the
  // same, and an empty target gets none.
  if (newline_between && !into.empty() && into.back() != '\n') into += '\n';
  into.append(more, 0, more_length);
  // Outside buffering the length goes back to 0, so that length() follows text_.
  length_ = buffering_ ? into.size() : 0;
}

void DCL_SourceFile::end_append() {
  if (!buffering_) return;
  text_.swap(buffer_);
  // Assigning a new string lets go of the old text that the swap moved into the buffer.
  buffer_ = std::string();
  buffering_ = false;
}

const std::string& DCL_SourceFile::text() const { return buffering_ ? buffer_ : text_; }

void DCL_SourceFile::set_text(const std::string& text) {
  text_ = text;
  length_ = 0;
}

void DCL_SourceFile::no_op() {}

int DCL_SourceFile::load(DCL_Status& status, const std::string& path, int mode, std::uint32_t size) {
  std::string kept;
  // The old text is set aside, so that a failed load can put it back together with its length.
  kept.swap(text_);
  const std::size_t kept_length = length_;
  DCL_File file;
  DCL_FileException error(0, path);
  if (!file.open(path, DCL_File::mode_read | DCL_File::share_deny_none, &error)) {
    report(error);
    text_.swap(kept);
    status.fail(DCL_CANNOT_OPEN);
    return 0;
  }
  try {
    const std::uint64_t file_length = file.length();
    // Lengths are 32-bit here. The exception is caught below, so a larger file ends as a read
    // failure with the old text restored.
    if (file_length > UINT32_MAX) throw DCL_FileException(EFBIG, path);
    // A size beyond the file reads what the file has.
    const std::uint64_t wanted =
        mode == DCL_LOAD_WHOLE ? file_length : std::min<std::uint64_t>(size, file_length);
    // The limit on wanted matters for the seek: asking for the last 500 bytes of a 300-byte file
    // goes back 300, not to a place before the start.
    if (mode == DCL_LOAD_TAIL) file.seek(-static_cast<std::int64_t>(wanted), DCL_File::end);
    // The bytes are read straight into the text, which keeps them unless they are converted; as before, the
    // text ends at a zero byte.
    text_.assign(static_cast<std::size_t>(wanted), '\0');
    const std::size_t got = file.read(&text_[0], static_cast<std::size_t>(wanted));
    // A short read cuts the text to the bytes received, so no filler zeros reach the conversion.
    text_.resize(got);
    const TextCodesetState& s = codeset_state();
    std::size_t converted_length = 0;
    const char* converted = convert(text_.data(), got, s.file_codeset, s.locale_codeset, &converted_length);
    if (converted != nullptr) {
      // Assigning from a C string stops at the first zero byte, so both branches end the text in
      // the same way.
      text_.assign(converted);
    } else {
      text_.resize(std::strlen(text_.c_str()));
    }
    length_ = text_.size();
    file.close();
  } catch (const DCL_FileException& e) {
    report(e);
    text_.swap(kept);
    length_ = kept_length;
    status.fail(DCL_READ_FAILED);
    return 0;
  }
  return 1;
}

int DCL_SourceFile::save(DCL_Status& status, const std::string& path, int line_end_mode) {
  DCL_File file;
  DCL_FileException error(0, path);
  if (!file.open(path, DCL_File::mode_create | DCL_File::mode_write, &error)) {
    report(error);
    status.fail(DCL_CANNOT_OPEN);
    return 0;
  }
  const std::string& t = text();
  const char* data = t.data();
  std::size_t size = std::min(length(), t.size());
  const TextCodesetState& s = codeset_state();
  std::size_t converted_length = 0;
  // The code sets are passed in the reverse order of load: from the locale's to the file's.
  const char* converted = convert(data, size, s.locale_codeset, s.file_codeset, &converted_length);
  if (converted != nullptr) {
    data = converted;
    size = converted_length;
  }
  try {
    // In "\n" mode a text without a carriage return already has the wanted line ends and is
    // written in one piece.
    if (line_end_mode == DCL_EOL_ASIS ||
        (line_end_mode == DCL_EOL_LF && std::memchr(data, '\r', size) == nullptr)) {
      file.write(data, size);
    } else {
      write_with_line_ends(file, data, size, line_end_mode == DCL_EOL_LF ? "\n" : "\r\n");
    }
    // The close is inside the try, so an exception it throws is reported as a failed write.
    file.close();
  } catch (const DCL_FileException& e) {
    report(e);
    status.fail(DCL_WRITE_FAILED);
    return 0;
  }
  return 1;
}

int DCL_SourceFile::count_lines(int* last_length) const {
  const std::string& t = text();
  const std::size_t n = std::min(length(), t.size());
  int lines = 0;
  std::size_t after_last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i] == '\n') {
      ++lines;
      after_last = i + 1;
    }
  }
  // Text after the last line feed counts as a line: "a\nb" has 2 lines and a last length of 1,
  // "a\nb\n" has 2 and 0, and an empty text has none.
  if (after_last < n) ++lines;
  if (last_length != nullptr) *last_length = static_cast<int>(n - after_last);
  return lines;
}

void DCL_SourceFile::make_blank_lines(int count) {
  // A negative count is taken as 0.
  text_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, '\n');
  length_ = text_.size();
}

// Because 0 stands for "not set", set_length(0) does not make the source empty but brings back the
// size of the text.
std::size_t DCL_SourceFile::length() const { return length_ != 0 ? length_ : text().size(); }

void DCL_SourceFile::set_length(std::size_t length) { length_ = length; }

void DCL_SourceFile::clear() {
  text_.clear();
  length_ = 0;
}

int DCL_SourceFile::equals(const DCL_Source& other) const {
  // Both the lengths and the whole texts must match, so equal texts with different set lengths are
  // not equal.
  return other.is_text() && length() == other.length() && text() == other.text() ? 1 : 0;
}

int DCL_SourceFile::is_text() const { return 1; }

int DCL_SourceFile::ends_with_newline() const {
  const std::size_t n = length();
  const std::string& t = text();
  // The character at the set length decides, not the end of the string: "a\nb" with length 2
  // answers 1. A length beyond the text answers 0.
  return n > 0 && n <= t.size() && t[n - 1] == '\n' ? 1 : 0;
}

void DCL_SourceFile::set_codeset_state(int converting, int file_codeset, int locale_codeset) {
  TextCodesetState& s = codeset_state();
  // The old converter and buffer are freed and conversion is switched off first, so the returns
  // below leave a state in which convert answers null.
  codeset_converter_free(s.converter);
  s.converter = nullptr;
  std::free(s.buffer);
  s.buffer = nullptr;
  s.buffer_size = 0;
  s.converting = 0;
  s.file_codeset = file_codeset;
  s.locale_codeset = locale_codeset;
  // Equal or zero code sets need no converter; their numbers are still recorded.
  if (!converting || file_codeset == 0 || locale_codeset == 0 || file_codeset == locale_codeset) return;
  s.converter = codeset_converter_create();
  s.buffer = static_cast<char*>(std::malloc(256));
  // If either allocation fails, both are released and texts stay unconverted; the caller is not
  // told.
  if (s.converter == nullptr || s.buffer == nullptr) {
    codeset_converter_free(s.converter);
    s.converter = nullptr;
    std::free(s.buffer);
    s.buffer = nullptr;
    s.file_codeset = s.locale_codeset = 0;
    return;
  }
  s.buffer_size = 256;
  // Set last, when the converter and its buffer are both there for convert to use.
  s.converting = 1;
}

int DCL_SourceFile::converting() { return codeset_state().converting; }
