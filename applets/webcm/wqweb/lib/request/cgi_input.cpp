#include "applets/webcm/wqweb/lib/request/cgi_input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/cgi_lending_input.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/envsettings/env_setting.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/i18n.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/wqgzip.h"

#include <unicode/ucnv.h>

namespace {

WCM_Variables& current_variables() {
  static WCM_Variables* variables = new WCM_Variables;
  return *variables;
}

int64_t g_upload_limit = 0;

constexpr int64_t k_default_upload_limit = 64LL << 20;
// The upload limit while the login sets none; 0, as unset, leaves the built-in one.
const envsettings::NumberSetting k_default_upload_limit_setting("WQWEB_DEFAULT_UPLOAD_LIMIT",
                                                                {0, INT64_MAX / 16}, 0);

// The longest line of a multipart body read at once.
constexpr size_t k_line_max = 512;
// The piece in which an uploaded file is copied to disk: a write costs a system call whatever its size.
constexpr size_t k_copy_piece = 256 * 1024;
// The note of folders made outside the upload folder, and the most of it read back.
constexpr char k_outside_note[] = "outside";
constexpr size_t k_outside_note_max = 1 << 20;

// A decimal count of at most `cap`; -1 for anything else (a sign, other characters, an empty text).
int64_t parse_length(const char* text, int64_t cap) {
  if (text == nullptr || *text == '\0') return -1;
  int64_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    if (n > cap) return -1;
  }
  return n;
}

char* pool_copy(WCM_MemPool& pool, const char* s, size_t n) {
  char* copy = pool.charalloc(static_cast<unsigned int>(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

// Client texts are converted in slices of at most this many bytes, cut between characters: the converter
// holds several times its input in buffers of its own, so a large text costs the size of its result alone.
constexpr size_t k_convert_slice = 32 * 1024;

// True when `from` is the native set itself: a text from the client then only needs checking, never a copy.
bool is_native_set(i18n_charset_t from) {
  const std::string native = i18n_charset_get_name(i18n_charset_open_special(I18N_CHARSET_NATIVE));
  return native == i18n_charset_get_name(from);
}

// Up to `room` bytes of `text` (`length` bytes, zero-terminated) from `at` into `out`, "%" escapes decoded
// when `escaped` as decode_form_escapes does: the count; `at` moves past what was read. A zero byte, as it
// came or decoded, stops the reading for good (*ended): the text cannot be handed on whole.
size_t read_client_bytes(const char* text, size_t length, size_t& at, char* out, size_t room, bool escaped,
                         bool& ended) {
  size_t n = 0;
  while (n < room && at < length) {
    char c = text[at++];
    if (escaped && c == '%' && at + 1 < length) {
      c = cgi_hex_to_byte(text + at);
      at += 2;
    }
    if (c == '\0') {
      ended = true;
      break;
    }
    out[n++] = c;
  }
  return n;
}

// Converts a text of the client (`length` bytes of `text`, zero-terminated, in the pool; with `escaped` its
// "%" escapes are decoded first) from `from` to the native set. True with the result in *out: `text` itself,
// decoded in place, when both sets are UTF-8, else a new pool string. False with the offset of the first
// byte of the decoded text that could not be converted, a zero byte included (the text would be read as cut
// there); `text` then stays as it came.
bool client_text_to_native(char* text, size_t length, bool escaped, i18n_charset_t from, bool same_set,
                           WCM_MemPool& pool, char*& out, size_t& error_offset) {
  const i18n_charset_t native = i18n_charset_open_special(I18N_CHARSET_NATIVE);
  std::vector<char> slice(std::min(length, k_convert_slice) + 4);
  // The converted text of a set other than UTF-8, in a block as long as the text (a result seldom grows),
  // continued in `spill` when it does.
  char* block = same_set ? nullptr : pool.charalloc(static_cast<unsigned int>(length + 1));
  size_t used = 0;
  std::string spill;
  bool spilled = false;
  if (!same_set && block == nullptr) return false;
  size_t at = 0, filled = 0, base = 0;
  bool ended = false;
  while (true) {
    filled +=
        read_client_bytes(text, length, at, slice.data() + filled, slice.size() - filled, escaped, ended);
    const bool last = ended || at >= length;
    size_t cut = filled;
    // A slice ends before the lead byte of a character that may go on in the next one.
    for (size_t back = 1; !last && back <= 4 && back <= filled; ++back) {
      if ((static_cast<unsigned char>(slice[filled - back]) & 0xC0) != 0x80) {
        if (filled - back > 0) cut = filled - back;
        break;
      }
    }
    if (cut > 0) {
      char* converted = nullptr;
      size_t converted_length = 0, offset = 0;
      if (i18n_iconv_easy_ex(from, slice.data(), cut, &offset, native, &converted, &converted_length) != 0) {
        if (converted != nullptr) i18n_iconv_free(converted);
        error_offset = base + offset;
        return false;
      }
      if (!same_set) {
        if (!spilled && used + converted_length > length) {
          spill.assign(block, used);
          spilled = true;
        }
        if (spilled) {
          spill.append(converted, converted_length);
        } else {
          std::memcpy(block + used, converted, converted_length);
          used += converted_length;
        }
      }
      i18n_iconv_free(converted);
    }
    base += cut;
    if (ended) {
      error_offset = base;
      return false;
    }
    filled -= cut;
    std::memmove(slice.data(), slice.data() + cut, filled);
    if (last && filled == 0) break;
  }
  if (same_set) {
    if (escaped) decode_form_escapes(text);
    out = text;
  } else if (spilled) {
    out = pool_copy(pool, spill.data(), spill.size());
  } else {
    block[used] = '\0';
    out = block;
  }
  return out != nullptr;
}

// Marks a multipart entry's value as not converted at `error_offset`: it becomes empty, as the converter
// gives no text for a failed conversion, and the text it held is kept escaped as the unconverted one.
void refuse_part_value(cgi_entry* entry, size_t error_offset, WCM_MemPool& pool) {
  entry->unconverted_value = escape_unconverted(entry->value, pool);
  entry->value = pool.strdup("");
  entry->value_ok = 0;
  entry->value_error_offset = static_cast<int32_t>(error_offset);
}

// One name or value of form text, as collected (`length` bytes of `raw`, "+" already a blank), converted in
// place of *field; on failure the field is empty and the collected text is kept as the unconverted one.
void convert_field(char*& field, char* raw, size_t length, bool same_set, int32_t& ok, int32_t& offset,
                   char*& unconverted, WCM_MemPool& pool, int& result) {
  size_t error_offset = 0;
  if (client_text_to_native(raw, length, true, i18n_charset_open_special(I18N_CHARSET_UTF8), same_set, pool,
                            field, error_offset)) {
    return;
  }
  result = CGI_NOT_CONVERTED;
  ok = 0;
  offset = static_cast<int32_t>(error_offset);
  unconverted = raw;
  field = pool.strdup("");
}

// Links an entry whose strings are in the pool already at the list's end: the new end, or `tail` when out
// of memory.
cgi_entry** link_entry(cgi_entry** tail, const cgi_entry& entry, WCM_MemPool& pool) {
  cgi_entry* copy = static_cast<cgi_entry*>(pool.alloc(sizeof(cgi_entry)));
  if (copy == nullptr) return tail;
  *copy = entry;
  copy->next = nullptr;
  *tail = copy;
  return &copy->next;
}

// The bytes of url-encoded text: a text in memory, or the request's body of a known length read in blocks.
class FormInput {
 public:
  FormInput(const char* text, size_t length) : text_(text), length_(length), end_(length) {}
  FormInput(std::istream& in, size_t length) : in_(&in), length_(length) {}

  size_t length() const { return length_; }
  size_t position() const { return position_; }
  // The input ended before its length: what came is all there is.
  bool cut_short() const { return cut_short_; }
  // Whether a byte is at the position (read in when it must be). A zero byte of a body is taken like any
  // other: the name or value that holds it fails its conversion, rather than the body ending there.
  bool more() {
    if (position_ >= end_) {
      if (position_ >= length_ || in_ == nullptr) return false;
      fill();
      if (position_ >= end_) return false;
    }
    return true;
  }
  // The byte at the position; only after more() said there is one.
  char peek() const { return text_[position_ - start_]; }
  void next() { ++position_; }

 private:
  void fill() {
    const size_t want = std::min(k_form_block, length_ - position_);
    block_.resize(want);
    in_->read(block_.data(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(in_->gcount());
    text_ = block_.data();
    start_ = position_;
    end_ = position_ + got;
    if (got < want) {
      cut_short_ = true;
      length_ = end_;
    }
  }

  static constexpr size_t k_form_block = 64 * 1024;
  std::istream* in_ = nullptr;
  const char* text_ = nullptr;
  std::vector<char> block_;
  size_t length_;
  size_t position_ = 0;
  size_t start_ = 0;  // position of text_[0]
  size_t end_ = 0;    // position after the bytes in hand
  bool cut_short_ = false;
};

// Counts the bytes of each line of a text, fed its characters one by one (with `escaped`, as the line will be
// once its "%" escapes are decoded). A carriage return right before the newline does not count.
class LineMeter {
 public:
  explicit LineMeter(bool escaped) : escaped_(escaped) {}
  // False once a line is longer than k_cgi_max_line.
  bool add(char c) {
    if (!escaped_) return count(c);
    if (pending_ == 0) {
      if (c == '%') {
        pending_ = 1;
        return true;
      }
      return count(c);
    }
    if (pending_ == 1) {
      first_ = c;
      pending_ = 2;
      return true;
    }
    pending_ = 0;
    const char two[2] = {first_, c};
    return count(cgi_hex_to_byte(two));
  }
  // The end of the text: a "%" with fewer than two characters after it stays as it is.
  bool finish() {
    const int pending = pending_;
    pending_ = 0;
    bool ok = pending < 1 || count('%');
    if (pending == 2) ok = count(first_) && ok;
    line_ = 0;
    return ok;
  }

 private:
  bool count(char c) {
    if (c == '\n') {
      line_ = 0;
      return true;
    }
    ++line_;
    return line_ <= k_cgi_max_line || (line_ == k_cgi_max_line + 1 && c == '\r');
  }
  bool escaped_;
  int pending_ = 0;
  char first_ = 0;
  size_t line_ = 0;
};

// Parses url-encoded text (the algorithm of parse_form_text) as it is read, into the list that ends at
// `tail`, which holds `count` entries already. Each name and value is collected once into one pool block as
// long as the text and converted in place; a line longer than a request argument's is refused (-2) as soon
// as it is seen, before the rest is read.
int parse_form_input(FormInput& input, cgi_entry** tail, int count, WCM_MemPool& pool) {
  const size_t length = input.length();
  char* arena = pool.charalloc(static_cast<unsigned int>(length + 1));
  if (arena == nullptr) return CGI_MALFORMED;
  size_t used = 0;
  const bool same_set = is_native_set(i18n_charset_open_special(I18N_CHARSET_UTF8));
  int result = CGI_OK;
  cgi_entry entry;
  cgi_reset_entry(&entry);
  auto add = [&]() {
    if (count >= k_cgi_max_entries) return false;
    tail = link_entry(tail, entry, pool);
    cgi_reset_entry(&entry);
    ++count;
    return true;
  };
  // Collects one item up to "&", "=" or the end, with "+" as a blank, into the arena; false when a line of
  // it is too long.
  char* item = nullptr;
  size_t item_length = 0;
  auto collect = [&]() {
    item = arena + used;
    item_length = 0;
    LineMeter meter(true);
    while (input.more()) {
      char c = input.peek();
      if (c == '&' || c == '=') break;
      input.next();
      if (c == '+') c = ' ';
      if (!meter.add(c) || used + item_length >= length) return false;
      item[item_length++] = c;
    }
    item[item_length] = '\0';
    used += item_length + 1;
    return meter.finish();
  };
  bool value_phase = false;
  while (input.more()) {
    // The text and every delimiter consumed leave room for each item and its zero byte.
    if (used > length) return CGI_MALFORMED;
    if (input.peek() != '=') {
      if (!collect()) return CGI_MALFORMED;
    } else {
      item = arena + used;
      item[0] = '\0';
      item_length = 0;
      ++used;
    }
    if (!value_phase) {
      convert_field(entry.name, item, item_length, same_set, entry.name_ok, entry.name_error_offset,
                    entry.unconverted_name, pool, result);
      // An item without "=" is taken only as the last one of the text, with an "&" after it.
      const bool delimited = input.more();
      const char delimiter = delimited ? input.peek() : '\0';
      if (delimited) input.next();
      const bool was_last = !input.more();
      if (delimiter == '=' && !was_last) {
        value_phase = true;
      } else {
        entry.value = pool.strdup("");
        if (!add() || !delimited || !was_last) return CGI_MALFORMED;
      }
    } else {
      convert_field(entry.value, item, item_length, same_set, entry.value_ok, entry.value_error_offset,
                    entry.unconverted_value, pool, result);
      if (!add()) return CGI_MALFORMED;
      value_phase = false;
      if (input.more()) input.next();
    }
  }
  return result;
}

bool contains(const char* text, size_t length, const char* word) {
  return std::string(text, length).find(word) != std::string::npos;
}

// The character set a part's header line names ("Content-Type: text/plain; charset=US-ASCII"), as far as
// it matters: every text of a client is UTF-8, checked as such, and US-ASCII is the part of it a plain
// client labels its plain texts with. Any other set, known or not, is refused as a text that is not UTF-8,
// never read as what it says it is not, nor converted from a set no client of the server writes. A name is
// taken by any alias ICU knows for the set ("utf8", "ascii", "ANSI_X3.4-1968").
enum class PartCharset { k_unnamed, k_utf8, k_ascii, k_other };

PartCharset named_charset(const char* line, size_t length) {
  std::string header(line, length);
  for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = header.rfind("content-type:", 0) == 0 ? header.find("charset=") : std::string::npos;
  if (at == std::string::npos) return PartCharset::k_unnamed;
  at += 8;
  if (at < header.size() && header[at] == '"') ++at;
  const std::string name = header.substr(at, header.find_first_of("\"; \t\r\n", at) - at);
  UErrorCode status = U_ZERO_ERROR;
  const char* set = name.empty() ? nullptr : ucnv_getAlias(name.c_str(), 0, &status);
  if (set == nullptr || U_FAILURE(status)) return PartCharset::k_other;
  if (ucnv_compareNames(set, "UTF-8") == 0) return PartCharset::k_utf8;
  if (ucnv_compareNames(set, "US-ASCII") == 0) return PartCharset::k_ascii;
  return PartCharset::k_other;
}

// The offset of the first byte of a text labelled US-ASCII that is not ASCII, or npos.
size_t first_non_ascii(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  }
  return std::string::npos;
}

// The upload limit in force: the default one when none is set.
int64_t effective_upload_limit() { return g_upload_limit > 0 ? g_upload_limit : default_upload_limit(); }

// Uncompresses the gzip upload `from` into the existing file `to`, holding its size to the upload limit (a
// small part may inflate without end): 0, CGI_TOO_LARGE or CGI_UPLOAD_FAILED.
int gunzip_upload(const char* from, const char* to) {
  const int rc = wqgzip_file_uncompress_limited(from, to, static_cast<uint64_t>(effective_upload_limit()));
  return rc == 0 ? 0 : rc == TBS_ST_FILE_TOO_LARGE ? CGI_TOO_LARGE : CGI_UPLOAD_FAILED;
}

// Writes every byte or fails.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The file part: streams the rest of the body (less the closing boundary) into a new temporary file,
// uncompresses it when marked, and checks the closing boundary.
int read_file_part(std::istream& in, int64_t& remaining, const std::string& boundary, bool compressed,
                   cgi_entry& entry, cgi_entry**& tail_slot, cgi_uploads* uploads, WCM_MemPool& pool,
                   int result) {
  const int64_t tail = static_cast<int64_t>(boundary.size()) + 8;
  if (remaining < tail || uploads == nullptr) return CGI_UPLOAD_FAILED;
  char* path = create_upload_temp_file(*uploads, pool);
  if (path == nullptr) return CGI_UPLOAD_FAILED;
  int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fileutl_rm(path, FILEUTL_RM_QUIET);
    return CGI_UPLOAD_FAILED;
  }
  bool failed = false;
  int64_t left = remaining - tail;
  // A body that lends its bytes is written from where they lie: a large upload is copied once, to the file.
  if (auto* lender = dynamic_cast<cgi_lending_input*>(in.rdbuf())) {
    while (left > 0 && !failed) {
      const char* data = nullptr;
      const size_t got = lender->lend(&data, static_cast<size_t>(left));
      remaining -= static_cast<int64_t>(got);
      left -= static_cast<int64_t>(got);
      if (got == 0 || !write_all(fd, data, got)) failed = true;
    }
  }
  std::vector<char> piece(left > 0 ? static_cast<size_t>(std::min<int64_t>(left, k_copy_piece)) + 1 : 0);
  while (left > 0 && !failed) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
    in.read(piece.data(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(in.gcount());
    remaining -= static_cast<int64_t>(got);
    left -= static_cast<int64_t>(got);
    if (got != want || !write_all(fd, piece.data(), got)) failed = true;
  }
  if (::close(fd) != 0) {
    fileutl_rm(path, FILEUTL_RM_QUIET);
    return CGI_UPLOAD_FAILED;
  }
  if (!failed && compressed) {
    char* plain = create_upload_temp_file(*uploads, pool);
    int rc = plain == nullptr ? CGI_UPLOAD_FAILED : gunzip_upload(path, plain);
    if (rc != 0) {
      if (plain != nullptr) fileutl_rm(plain, FILEUTL_RM_QUIET);
      fileutl_rm(path, FILEUTL_RM_QUIET);
      return rc;
    }
    fileutl_rm(path, FILEUTL_RM_QUIET);
    path = plain;
  }
  if (failed) {
    fileutl_rm(path, FILEUTL_RM_QUIET);
    return CGI_UPLOAD_FAILED;
  }
  entry.value = path;
  tail_slot = cgi_add_entry_at(tail_slot, entry, pool);
  uploads->file = path;

  char line[k_line_max];
  size_t n = cgi_read_line(in, line, 2);
  remaining -= static_cast<int64_t>(n);
  if (n != 2 || line[0] != '\r' || line[1] != '\n') return CGI_UPLOAD_FAILED;
  const std::string closing = "--" + boundary + "--";
  n = cgi_read_line(in, line, k_line_max);
  remaining -= static_cast<int64_t>(n);
  if (n != closing.size() + 2 || std::memcmp(line, closing.data(), closing.size()) != 0) {
    return CGI_UPLOAD_FAILED;
  }
  if (remaining != 0 || in.bad()) return CGI_UPLOAD_FAILED;
  return result;
}

}  // namespace

// ---- Process-wide state ----

void set_request_variables(const WCM_Variables& variables) { current_variables() = variables; }

const char* request_variable(const char* name) {
  const WCM_Variables& vars = current_variables();
  auto it = vars.find(name);
  return it == vars.end() ? nullptr : it->second.c_str();
}

bool cgi_server_is_CGI() {
  static const bool is_cgi = std::getenv("GATEWAY_INTERFACE") != nullptr;
  return is_cgi;
}

const char* cgi_host_variable(const char* name) {
  return cgi_server_is_CGI() ? std::getenv(name) : request_variable(name);
}

void set_upload_limit(int64_t bytes) { g_upload_limit = bytes > 0 ? bytes : 0; }
int64_t upload_limit() { return g_upload_limit; }

int64_t default_upload_limit() {
  const int64_t set = k_default_upload_limit_setting.value();
  return set > 0 ? set : k_default_upload_limit;
}

// ---- Entries ----

char cgi_hex_to_byte(const char* two_digits) {
  // Digits are not checked: below "A" a character counts from "0", else from "A" as 10 in either case.
  auto digit = [](unsigned char c) { return c < 'A' ? c - '0' : std::toupper(c) - 55; };
  return static_cast<char>((16 * digit(static_cast<unsigned char>(two_digits[0])) +
                            digit(static_cast<unsigned char>(two_digits[1]))) &
                           0xFF);
}

size_t cgi_read_line(std::istream& in, char* buf, size_t max) {
  size_t n = 0;
  while (n < max) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return n;
}

void cgi_reset_entry(cgi_entry* entry) {
  *entry = cgi_entry{nullptr, nullptr, 1, 1, 0, 0, nullptr, nullptr, nullptr};
}

cgi_entry** cgi_add_entry_at(cgi_entry** tail, const cgi_entry& entry, WCM_MemPool& pool) {
  cgi_entry* copy = static_cast<cgi_entry*>(pool.alloc(sizeof(cgi_entry)));
  if (copy == nullptr) return tail;
  *copy = entry;
  copy->name = entry.name != nullptr ? pool.strdup(entry.name) : nullptr;
  copy->value = entry.value != nullptr ? pool.strdup(entry.value) : nullptr;
  copy->unconverted_name = entry.unconverted_name != nullptr ? pool.strdup(entry.unconverted_name) : nullptr;
  copy->unconverted_value =
      entry.unconverted_value != nullptr ? pool.strdup(entry.unconverted_value) : nullptr;
  copy->next = nullptr;
  *tail = copy;
  return &copy->next;
}

void cgi_add_entry(cgi_entry** list, const cgi_entry& entry, WCM_MemPool& pool) {
  cgi_entry** tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  cgi_add_entry_at(tail, entry, pool);
}

// ---- Reading the input ----

int parse_cgi_input(std::istream& in, const WCM_Variables& variables, cgi_entry** entries, WCM_MemPool& pool,
                    cgi_uploads* uploads, bool may_prompt) {
  set_request_variables(variables);
  *entries = nullptr;
  const char* type = request_variable("CONTENT_TYPE");
  if (type != nullptr && std::strstr(type, "multipart/form-data") != nullptr) {
    return parse_cgi_multipart(in, entries, pool, uploads);
  }
  const char* method = request_variable("REQUEST_METHOD");
  char* text = nullptr;
  if (method != nullptr) {
    if (std::strcmp(method, "POST") == 0) {
      const char* length_text = request_variable("CONTENT_LENGTH");
      if (length_text != nullptr) {
        const int64_t length = parse_length(length_text, k_cgi_max_form_length);
        if (length < 0) return CGI_MALFORMED;
        // Refused before a byte of it is read.
        if (length > effective_upload_limit()) return CGI_TOO_LARGE;
        FormInput body(in, static_cast<size_t>(length));
        cgi_entry* parsed = nullptr;
        const int result = parse_form_input(body, &parsed, 0, pool);
        // A short body is a malformed request of this client alone: the server goes on.
        if (body.cut_short()) return CGI_MALFORMED;
        *entries = parsed;
        return result;
      }
    } else if (std::strcmp(method, "GET") == 0) {
      text = read_query_string(pool);
    } else {
      return CGI_BAD_METHOD;
    }
  } else if (may_prompt) {
    text = read_form_interactively(in, pool);
  } else {
    return CGI_BAD_METHOD;
  }
  return text == nullptr ? CGI_NOTHING : parse_form_text(entries, text, pool);
}

char* read_form_body(std::istream& in, WCM_MemPool& pool) {
  const int64_t n = parse_length(request_variable("CONTENT_LENGTH"), k_cgi_max_form_length);
  if (n < 0) return nullptr;
  char* text = pool.charalloc(static_cast<unsigned int>(n + 1));
  if (text == nullptr) return nullptr;
  in.read(text, n);
  // A short body is a malformed request of this client alone: the server goes on.
  if (in.gcount() != n) return nullptr;
  text[n] = '\0';
  return text;
}

char* read_query_string(WCM_MemPool& pool) {
  const char* query = request_variable("QUERY_STRING");
  return query == nullptr ? nullptr : pool.strdup(query);
}

char* read_form_interactively(std::istream& in, WCM_MemPool& pool) {
  std::fputs("\n--- orvane Interactive Mode ---\n", stderr);
  std::fputs("Enter CGI input string.  Remember to encode appropriate ", stderr);
  std::fputs("characters.\nPress ENTER when done:\n\n", stderr);
  unsigned int size = 1024;
  unsigned int length = 0;
  char* text = pool.charalloc(size);
  if (text == nullptr) return nullptr;
  for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
    if (length + 1 >= size) {
      if (size >= static_cast<unsigned int>(k_cgi_max_form_length)) break;
      text = static_cast<char*>(pool.realloc(text, size, size * 2));
      if (text == nullptr) return nullptr;
      size *= 2;
    }
    text[length++] = static_cast<char>(c);
  }
  text[length] = '\0';
  std::fprintf(stderr, "\n Input string: %s\nString length: %d\n", text, static_cast<int>(length));
  std::fputs("--- end orvane Interactive Mode ---\n\n", stderr);
  return text;
}

// ---- Url-encoded text ----

char* decode_form_escapes(char* text) {
  if (text == nullptr) return nullptr;
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%' && p[1] != '\0' && p[2] != '\0') {
      *out++ = cgi_hex_to_byte(p + 1);
      p += 2;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return text;
}

int parse_form_text(cgi_entry** entries, const char* text, WCM_MemPool& pool) {
  cgi_entry** tail = entries;
  int count = 0;
  for (; *tail != nullptr; tail = &(*tail)->next) ++count;
  FormInput input(text, std::strlen(text));
  return parse_form_input(input, tail, count, pool);
}

// ---- Cookies ----

int parse_cookies(cgi_entry** entries, WCM_MemPool& pool) {
  const char* text = cgi_host_variable("HTTP_COOKIE");
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  std::string name, value;
  bool value_mode = false;
  int count = 0;
  cgi_entry** tail = entries;
  while (*tail != nullptr) tail = &(*tail)->next;
  auto add = [&]() {
    cgi_entry entry;
    cgi_reset_entry(&entry);
    entry.name = const_cast<char*>(name.c_str());
    entry.value = const_cast<char*>(value.c_str());
    // Cookies beyond the entry bound are left out.
    if (count < k_cgi_max_entries) {
      tail = cgi_add_entry_at(tail, entry, pool);
      ++count;
    }
    name.clear();
    value.clear();
    value_mode = false;
  };
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool last = i == length - 1;
    if (c == '=') {
      value_mode = true;
      if (last) add();
    } else if (c == '&' || last) {
      if (value_mode) {
        if (c != '&') value += c;
        add();
      }
    } else if (c == ';') {
      if (value_mode) {
        add();
        ++i;  // the blank after the semicolon
      }
    } else {
      (value_mode ? value : name) += c;
    }
  }
  return count;
}

// ---- Multipart bodies ----

int parse_cgi_multipart(std::istream& in, cgi_entry** entries, WCM_MemPool& pool, cgi_uploads* uploads) {
  const char* length_text = request_variable("CONTENT_LENGTH");
  if (length_text == nullptr) return CGI_NOTHING;
  int64_t remaining = parse_length(length_text, INT64_MAX / 16);
  if (remaining < 0) return CGI_MALFORMED;
  // A body larger than the limit cannot carry an acceptable upload: refused before anything is read.
  if (g_upload_limit > 0 && remaining > g_upload_limit) return CGI_TOO_LARGE;
  const char* type = request_variable("CONTENT_TYPE");
  const char* b = type != nullptr ? std::strstr(type, "boundary=") : nullptr;
  if (b == nullptr || b[9] == '\0') return CGI_MALFORMED;
  const std::string boundary(b + 9);
  const std::string delimiter = "--" + boundary;

  char line[k_line_max];
  size_t n = cgi_read_line(in, line, k_line_max);
  remaining -= static_cast<int64_t>(n);
  if (n == 0) return CGI_NOTHING;
  if (remaining <= 0) return CGI_OK;

  int result = CGI_OK;
  cgi_entry** tail = entries;
  int parts = 0;
  for (; *tail != nullptr; tail = &(*tail)->next) ++parts;
  while (true) {
    if (++parts > k_cgi_max_entries) return CGI_MALFORMED;
    cgi_entry entry;
    cgi_reset_entry(&entry);
    n = cgi_read_line(in, line, k_line_max);
    remaining -= static_cast<int64_t>(n);
    if (n == 0) return CGI_MALFORMED;
    const bool file_part = contains(line, n, "filename=\"");
    size_t name_zero = std::string::npos;
    if (file_part) {
      entry.name = pool.strdup("filename");
    } else {
      std::string header(line, n);
      size_t start = header.find("name=\"");
      std::string name;
      if (start != std::string::npos) {
        start += 6;
        size_t end = header.find('"', start);
        name = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
      }
      name_zero = name.find('\0');
      entry.name = pool_copy(pool, name.data(), name.size());
    }
    bool compressed = false;
    PartCharset charset = PartCharset::k_unnamed;
    while (true) {
      n = cgi_read_line(in, line, k_line_max);
      remaining -= static_cast<int64_t>(n);
      if (n <= 1 || (line[0] == '\r' && line[1] == '\n')) break;
      if (contains(line, n, "Content-Type: application/x-gzip")) compressed = true;
      if (contains(line, n, "Content-Type: application/octet-stream")) compressed = false;
      const PartCharset named = named_charset(line, n);
      if (named != PartCharset::k_unnamed) charset = named;
    }
    if (file_part) {
      return read_file_part(in, remaining, boundary, compressed, entry, tail, uploads, pool, result);
    }

    std::string value, held;
    bool holding = false;
    LineMeter meter(false);
    while (true) {
      n = cgi_read_line(in, line, k_line_max);
      remaining -= static_cast<int64_t>(n);
      if (n == 0) break;
      // A part ends at a delimiter line: "--" and the boundary at the start of the line. Text that merely
      // holds the boundary somewhere (a value line "B=1" under boundary "B") stays in the value.
      if (n >= delimiter.size() && std::memcmp(line, delimiter.data(), delimiter.size()) == 0) {
        if (holding) value.append(held, 0, held.size() >= 2 ? held.size() - 2 : 0);
        holding = false;
        break;
      }
      for (size_t i = 0; i < n; ++i) {
        if (!meter.add(line[i])) return CGI_MALFORMED;
      }
      if (holding) value += held;
      if (static_cast<int64_t>(value.size()) > k_cgi_max_form_length) return CGI_MALFORMED;
      held.assign(line, n);
      holding = true;
    }
    if (holding) value += held;
    entry.value = pool_copy(pool, value.data(), value.size());
    // A zero byte in the part's name or value would cut it where every later step reads it.
    const void* value_zero = std::memchr(value.data(), 0, value.size());
    size_t name_error = name_zero;
    if (name_error == std::string::npos) {
      const i18n_charset_t utf8 = i18n_charset_open_special(I18N_CHARSET_UTF8);
      size_t offset = 0;
      if (!client_text_to_native(entry.name, std::strlen(entry.name), false, utf8, is_native_set(utf8), pool,
                                 entry.name, offset)) {
        name_error = offset;
      }
    }
    if (name_error != std::string::npos) {
      entry.name_ok = 0;
      entry.name_error_offset = static_cast<int32_t>(name_error);
      entry.unconverted_name = escape_unconverted(entry.name, pool);
      entry.name = pool.strdup("");
      result = CGI_NOT_CONVERTED;
    }
    const size_t not_ascii = charset == PartCharset::k_ascii ? first_non_ascii(value) : std::string::npos;
    if (value_zero != nullptr || charset == PartCharset::k_other || not_ascii != std::string::npos) {
      const size_t offset = value_zero != nullptr ? static_cast<const char*>(value_zero) - value.data()
                            : not_ascii != std::string::npos ? not_ascii
                                                             : 0;
      refuse_part_value(&entry, offset, pool);
      result = CGI_NOT_CONVERTED;
    } else if (convert_part_value(&entry, pool) == 0) {
      result = CGI_NOT_CONVERTED;
    }
    std::string().swap(value);
    tail = link_entry(tail, entry, pool);
    if (remaining <= 0) return result;
  }
}

int convert_part_value(cgi_entry* entry, WCM_MemPool& pool) {
  if (entry->value == nullptr) return 1;
  // Every text part is UTF-8: bytes that are not are refused, never stored.
  const i18n_charset_t charset = i18n_charset_open_special(I18N_CHARSET_UTF8);
  size_t error_offset = 0;
  if (client_text_to_native(entry->value, std::strlen(entry->value), false, charset, is_native_set(charset),
                            pool, entry->value, error_offset)) {
    return 1;
  }
  refuse_part_value(entry, error_offset, pool);
  return 0;
}

char* escape_unconverted(const char* text, WCM_MemPool& pool) {
  if (text == nullptr) return pool.strdup("");
  static const char k_special[] = ";/?:@=&<>#%+{}|^~[]\"\\` ";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p >= 0x7F || std::strchr(k_special, *p) != nullptr) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return pool_copy(pool, out.data(), out.size());
}

char* create_upload_temp_file(cgi_uploads& uploads, WCM_MemPool& pool) {
  if (uploads.folder.empty()) {
    char tmpdir[1024];
    if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) return nullptr;
    std::string pattern = std::string(tmpdir) + (std::strcmp(tmpdir, "/") == 0 ? "" : "/") +
                          k_cgi_upload_folder_prefix + std::to_string(getpid()) + "_XXXXXX";
    // mkdtemp makes the folder exclusively, owner-only.
    if (mkdtemp(&pattern[0]) == nullptr) return nullptr;
    uploads.folder = pattern;
  }
  char path[1024];
  // Made exclusively and owner-only: an upload is never readable or replaceable by another user before
  // the operation that takes it has used it.
  FILE* f = fileutl_tmpfile_ext_binary(uploads.folder.c_str(), "cgi", nullptr, path, sizeof path);
  if (f == nullptr) return nullptr;
  std::fclose(f);
  return pool.strdup(path);
}

void cgi_remove_outside_folders(int upload_folder_fd) {
  const int fd = openat(upload_folder_fd, k_outside_note, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string note;
  char piece[4096];
  for (ssize_t got; note.size() < k_outside_note_max && (got = ::read(fd, piece, sizeof piece)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    note.append(piece, static_cast<size_t>(got));
  }
  ::close(fd);
  const size_t prefix = std::strlen(k_cgi_outside_folder_prefix);
  for (size_t at = 0, end; (end = note.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string path = note.substr(at, end - at);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(slash + 1, prefix, k_cgi_outside_folder_prefix) != 0)
      continue;
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat st;
    if (fstat(folder, &st) != 0 || st.st_uid != geteuid()) {
      ::close(folder);
      continue;
    }
    if (DIR* dir = fdopendir(folder)) {
      while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          unlinkat(dirfd(dir), e->d_name, 0);
        }
      }
      closedir(dir);
    } else {
      ::close(folder);
    }
    rmdir(path.c_str());
  }
}

void cgi_remove_uploads(cgi_uploads& uploads) {
  if (!uploads.folder.empty()) {
    // Only names made in this folder are removed; a link among them goes itself, never what it names.
    if (DIR* dir = opendir(uploads.folder.c_str())) {
      cgi_remove_outside_folders(dirfd(dir));
      while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          unlinkat(dirfd(dir), e->d_name, 0);
        }
      }
      closedir(dir);
    }
    rmdir(uploads.folder.c_str());
  }
  uploads.folder.clear();
  uploads.file.clear();
}
