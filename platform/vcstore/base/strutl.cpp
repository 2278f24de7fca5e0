/*
 * Works on zero-terminated byte strings: comparing, bounded copying, hexadecimal coding,
 * tokenizing, searching and replacing, plus reading and writing whole text files. The copy and
 * join calls share bounded_copy, which cuts and terminates in one place, and the character tests
 * cover ASCII only, so the locale does not change them. Most calls keep no state; the tokenizer
 * remembers its place per thread between calls. File calls turn the path's separators into slashes
 * first and consult a named fail point before doing any work.
 */
#include "platform/vcstore/base/strutl.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_fail.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skip_space(const char* p) {
  while (*p && is_space(*p)) ++p;
  return p;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies at most `n` bytes of src after `used` bytes of dest; true when all of them fitted.
bool bounded_copy(char* dest, size_t used, const char* src, size_t n, size_t size) {
  // Without room for even the zero byte, only an empty copy counts as fitted.
  if (!dest || size == 0) return n == 0;
  if (used >= size) used = size - 1;
  // One byte is set aside for the zero byte. With size 8, used 5 and n 4 the room is 2: two bytes
  // are copied, the zero goes to index 7 and the answer is false.
  size_t room = size - 1 - used;
  size_t take = n < room ? n : room;
  if (take) std::memcpy(dest + used, src, take);
  dest[used + take] = '\0';
  return take == n;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the next NULL call of strutl_tokenize resumes; null when no text is under way. It points
// into the caller's buffer, which must live until the last token is taken.
thread_local char* t_token_next = nullptr;

}  // namespace

extern "C" {

int strutl_cmp_ignore_whitespace(const char* a, const char* b) {
  const char* p = a ? a : "";
  const char* q = b ? b : "";
  for (;;) {
    p = skip_space(p);
    q = skip_space(q);
    // Equal characters go on unless both are the end, so the difference is 0 only when both texts
    // run out together: "a b" equals "ab".
    if (*p != *q || !*p) return static_cast<unsigned char>(*p) - static_cast<unsigned char>(*q);
    ++p;
    ++q;
  }
}

int strutl_cpy_buf(char* dest, const char* src, size_t size) {
  if (!src) src = "";
  return bounded_copy(dest, 0, src, std::strlen(src), size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

int strutl_ncpy_buf(char* dest, const char* src, size_t n, size_t size) {
  if (!src) src = "";
  // strnlen looks at no more than n bytes, so src needs no zero byte within them.
  size_t len = strnlen(src, n);
  return bounded_copy(dest, 0, src, len, size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

int strutl_concat(char* dest, const char* src, size_t size) {
  if (!src) src = "";
  size_t used = dest && size ? strnlen(dest, size) : 0;
  if (dest && size && used == size) return TBS_ST_PATH_TOO_LONG;  // no zero byte: nothing is added
  return bounded_copy(dest, used, src, std::strlen(src), size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

int strutl_extract_head(const char* in, char* out, size_t out_size) {
  static const char kDigits[] = "0123456789abcdef";
  if (!in) in = "";
  size_t n = std::strlen(in);
  if (!out || out_size < 2 * n + 1) {
    if (out && out_size) out[0] = '\0';
    return TBS_ST_INVALID;
  }
  for (size_t i = 0; i < n; ++i) {
    auto byte = static_cast<unsigned char>(in[i]);
    // High half first: "A" is byte 0x41 and becomes "41".
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 15];
  }
  out[2 * n] = '\0';
  return 0;
}

int strutl_extract_tail(const char* in, char* out, size_t out_size) {
  if (!in) in = "";
  size_t n = std::strlen(in);
  // Cleared before the input is decoded, so in and out must not be the same buffer.
  if (out && out_size) out[0] = '\0';
  if (!out || n % 2 != 0 || out_size < n / 2 + 1) return TBS_ST_INVALID;
  for (size_t i = 0; i < n / 2; ++i) {
    int hi = hex_value(in[2 * i]);
    int lo = hex_value(in[2 * i + 1]);
    // The pair "00" is refused as well, since a zero byte would end the decoded text early.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
      out[0] = '\0';
      return TBS_ST_INVALID;
    }
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  out[n / 2] = '\0';
  return 0;
}

char* strutl_tokenize(char* text, const char* separators) {
  if (text) t_token_next = text;
  char* p = t_token_next;
  if (!p) return nullptr;
  if (!separators) separators = "";
  while (*p && std::strchr(separators, *p)) ++p;
  if (!*p) {
    t_token_next = nullptr;
    return nullptr;
  }
  // The token is rewritten in place without its quotes: `out` trails `p`.
  char* token = p;
  char* out = p;
  bool quoted = false;
  // Separators inside quotes do not end the token: with a blank as separator, a"b c"d gives ab cd.
  // An unclosed quote runs to the end of the text.
  while (*p && (quoted || !std::strchr(separators, *p))) {
    if (*p == '"')
      quoted = !quoted;
    else
      *out++ = *p;
    ++p;
  }
  // This has to come before the zero byte is written. Without quotes out equals p, and the write
  // would hide the separator that shows whether more text follows.
  t_token_next = *p ? p + 1 : nullptr;
  *out = '\0';
  return token;
}

char* strutl_strip_whitespace(char* text, int lead, int trail) {
  if (!text) return text;
  if (lead) {
    const char* start = skip_space(text);
    // The ranges overlap, hence memmove; the extra byte carries the zero along.
    if (start != text) std::memmove(text, start, std::strlen(start) + 1);
  }
  if (trail) {
    size_t n = std::strlen(text);
    while (n > 0 && is_space(text[n - 1])) text[--n] = '\0';
  }
  return text;
}

int strutl_find_str(const char* text, size_t start, const char* word, size_t* pos) {
  if (!text || !word) return 0;
  // A start equal to the length is allowed, and an empty word is found there.
  if (start > std::strlen(text)) return 0;
  const char* found = std::strstr(text + start, word);
  if (!found) return 0;
  if (pos) *pos = static_cast<size_t>(found - text);
  return 1;
}

char* strutl_cvt_case_string(char* text, int mode) {
  for (char* p = text; p && *p; ++p) *p = mode == 0 ? lower(*p) : upper(*p);
  return text;
}

int strutl_stricoll(const char* a, const char* b) {
  const char* p = a ? a : "";
  const char* q = b ? b : "";
  while (*p && lower(*p) == lower(*q)) ++p, ++q;
  // The loop stops at the first difference or at the end of a. Unsigned values make bytes above
  // 127 sort after ASCII.
  return static_cast<unsigned char>(lower(*p)) - static_cast<unsigned char>(lower(*q));
}

int strutl_match_prefix(const char* text, const char* prefix, size_t length) {
  if (!text || !prefix) return 0;
  // strncmp also compares the zero byte, so a length beyond the prefix asks for equal texts: "abc"
  // against "ab" with length 3 gives 0.
  return std::strncmp(text, prefix, length) == 0 ? 1 : 0;
}

char* strutl_strrpbrk(const char* text, const char* chars) {
  if (!text || !chars) return nullptr;
  const char* last = nullptr;
  for (const char* p = text; *p; ++p)
    if (std::strchr(chars, *p)) last = p;
  return const_cast<char*>(last);
}

void strutl_slide_tail(char* text, size_t n) {
  if (!text) return;
  size_t len = std::strlen(text);
  // Keeps text + n inside the text; at n equal to the length only the zero byte moves.
  if (n > len) n = len;
  std::memmove(text, text + n, len - n + 1);
}

int strutl_xlate_pname_sep(const char* in, const char* from, char to, char* out, size_t out_size,
                           int* count) {
  if (count) *count = 0;
  if (!in || !out) return TBS_ST_INVALID;
  if (!from) from = "";
  size_t n = std::strlen(in);
  size_t take = out_size == 0 || n < out_size ? n : out_size - 1;
  int changed = 0;
  for (size_t i = 0; i < take; ++i) {
    char c = in[i];
    // Characters that already equal `to` are not counted as changed.
    if (c && std::strchr(from, c) && c != to) {
      c = to;
      ++changed;
    }
    out[i] = c;
  }
  out[take] = '\0';
  if (count) *count = changed;
  return take == n ? 0 : TBS_ST_PATH_TOO_LONG;
}

size_t strutl_mb_strlen(const char* text) { return text ? std::strlen(text) : 0; }

int strutl_strtoul(const char* text, int base, unsigned long* value) {
  // strtoul itself would accept a minus sign and wrap the value round, so a negative number is
  // refused first.
  if (!text || !*text || base < 2 || base > 36 || *skip_space(text) == '-') return TBS_ST_INVALID;
  // strtoul leaves errno alone on success, so an old ERANGE would look like an overflow.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, base);
  if (end == text || *end || errno == ERANGE) return TBS_ST_INVALID;
  if (value) *value = v;
  return 0;
}

int strutl_snprintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(size ? buf : nullptr, size, format, args);
  va_end(args);
  return n;
}

int strutl_replace_substr(char* buf, size_t size, size_t pos, size_t length, const char* replacement) {
  if (!buf) return TBS_ST_INVALID;
  // Working on a copy leaves buf unchanged when the result does not fit, and the replacement may
  // point into buf.
  std::string text = buf;
  // pos is tested first, so the subtraction cannot wrap below zero.
  if (pos > text.size() || length > text.size() - pos) return TBS_ST_INVALID;
  text.replace(pos, length, replacement ? replacement : "");
  if (text.size() + 1 > size) return TBS_ST_PATH_TOO_LONG;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

int strutl_find_replace_substr(char* buf, size_t size, const char* find, const char* replacement, int mode) {
  if (!buf || !find || !*find) return 0;
  std::string text = buf, out;
  std::string f = find, r = replacement ? replacement : "";
  if (size == 0) size = text.size() + 1;
  bool nocase = (mode & STRUTL_FR_NOCASE) != 0;
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    bool hit =
        text.size() - pos >= f.size() && (nocase ? strncasecmp(text.c_str() + pos, f.c_str(), f.size()) == 0
                                                 : text.compare(pos, f.size(), f) == 0);
    // Without STRUTL_FR_ALL only the first hit passes, and the rest is copied byte by byte.
    // Matches do not overlap: replacing every "aa" by "b" in "aaa" gives "ba" and a count of 1.
    if (hit && (count == 0 || (mode & STRUTL_FR_ALL))) {
      out += r;
      pos += f.size();
      ++count;
    } else {
      out += text[pos++];
    }
  }
  if (out.size() + 1 > size) return -1;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return count;
}

char* strutl_read(stg_area_t area, const char* path, int flags, int whole, int reserved) {
  (void)flags;
  (void)whole;
  (void)reserved;
  if (vcstore::fail_point("strutl_read") || !area || !path) return nullptr;
  std::string p = vcstore::slash_path(path);
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  char* data = nullptr;
  // Directories, pipes and devices are turned away, as their size does not tell how much there is
  // to read.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    size_t size = static_cast<size_t>(info.st_size);
    data = static_cast<char*>(stg_alloc(area, size + 1));
    size_t got = 0;
    // One read may return less than asked, hence the loop. The size taken at the start bounds it,
    // so a file that grows meanwhile cannot overrun the block.
    while (data && got < size) {
      ssize_t n = vcstore::read_some(fd, data + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (data) data[got] = '\0';
  }
  close(fd);
  return data;
}

int strutl_write(const char* data, const char* path, int flags, int reserved) {
  (void)flags;
  (void)reserved;
  if (int code = vcstore::fail_point("strutl_write")) return code;
  if (!data || !path || !*path) return TBS_ST_INVALID;
  std::string p = vcstore::slash_path(path);
  // O_NOFOLLOW refuses a link only in the last part of the path, and 0600 applies only when the
  // file is created.
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tbs_errno2status(errno);
  int code = vcstore::write_all(fd, data, std::strlen(data)) ? 0 : tbs_errno2status(errno);
  // close can report a late write error, but an earlier code is kept as the answer.
  if (close(fd) != 0 && code == 0) code = tbs_errno2status(errno);
  return code;
}

}  // extern "C"
