#include "applets/webcm/wqweb/lib/request/cgi_input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/i18n.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/wqgzip.h"

namespace {

WCM_Variables& current_variables() {
  static WCM_Variables* variables = new WCM_Variables;
  return *variables;
}

int64_t g_upload_limit = 0;

constexpr int64_t k_default_upload_limit = 64LL << 20;

// The longest line of a multipart body read at once.
constexpr size_t k_line_max = 512;
// The piece in which an uploaded file is copied to disk.
constexpr size_t k_copy_piece = 4096;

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

// Converts `length` bytes of `text` from `from` to the native set: true with the result in `out`, else false
// with the offset of the first byte that could not be converted (`out` then empty: the converter gives no
// text for a failed conversion).
bool to_native(i18n_charset_t from, const char* text, size_t length, std::string& out, size_t& error_offset) {
  char* converted = nullptr;
  size_t converted_length = 0;
  error_offset = 0;
  const int rc =
      i18n_iconv_easy_ex(from, text, length, &error_offset, i18n_charset_open_special(I18N_CHARSET_NATIVE),
                         &converted, &converted_length);
  out.assign(converted != nullptr ? converted : "", converted != nullptr ? converted_length : 0);
  if (converted != nullptr) i18n_iconv_free(converted);
  return rc == 0;
}

// Converts `text` (UTF-8) in place of *field; on failure records the offset and keeps `original`.
void convert_field(char*& field, const char* text, size_t length, const char* original, int32_t& ok,
                   int32_t& offset, char*& unconverted, WCM_MemPool& pool, int& result) {
  std::string converted;
  size_t error_offset = 0;
  if (!to_native(i18n_charset_open_special(I18N_CHARSET_UTF8), text, length, converted, error_offset)) {
    result = CGI_NOT_CONVERTED;
    ok = 0;
    offset = static_cast<int32_t>(error_offset);
    unconverted = pool.strdup(original);
  }
  field = pool_copy(pool, converted.data(), converted.size());
}

// Collects one item of url-encoded text from `p` up to "&", "=" or the end, with "+" as a blank.
std::string collect_item(const char* text, size_t length, size_t& p) {
  std::string item;
  for (; p < length && text[p] != '&' && text[p] != '='; ++p) item += text[p] == '+' ? ' ' : text[p];
  return item;
}

bool contains(const char* text, size_t length, const char* word) {
  return std::string(text, length).find(word) != std::string::npos;
}

// Uncompresses the gzip upload `from` into the existing file `to`, holding its size to the upload limit (the
// default one when none is set: a small part may inflate without end): 0, CGI_TOO_LARGE or CGI_UPLOAD_FAILED.
int gunzip_upload(const char* from, const char* to) {
  const int64_t limit = g_upload_limit > 0 ? g_upload_limit : default_upload_limit();
  const int rc = wqgzip_file_uncompress_limited(from, to, static_cast<uint64_t>(limit));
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
  char piece[k_copy_piece];
  while (left > 0 && !failed) {
    size_t want = left < static_cast<int64_t>(sizeof piece) ? static_cast<size_t>(left) : sizeof piece;
    in.read(piece, static_cast<std::streamsize>(want));
    size_t got = static_cast<size_t>(in.gcount());
    remaining -= static_cast<int64_t>(got);
    left -= static_cast<int64_t>(got);
    if (got != want || !write_all(fd, piece, got)) failed = true;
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
  const int64_t set = parse_length(std::getenv("WQWEB_DEFAULT_UPLOAD_LIMIT"), INT64_MAX / 16);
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
      if (request_variable("CONTENT_LENGTH") != nullptr) {
        text = read_form_body(in, pool);
        if (text == nullptr) return CGI_MALFORMED;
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
  int result = CGI_OK;
  const size_t length = std::strlen(text);
  cgi_entry entry;
  cgi_reset_entry(&entry);
  bool value_phase = false;
  size_t p = 0;
  cgi_entry** tail = entries;
  int count = 0;
  for (; *tail != nullptr; tail = &(*tail)->next) ++count;
  auto add = [&]() {
    if (count >= k_cgi_max_entries) return false;
    tail = cgi_add_entry_at(tail, entry, pool);
    cgi_reset_entry(&entry);
    ++count;
    return true;
  };
  while (p < length) {
    std::string item;
    if (text[p] != '=') item = collect_item(text, length, p);
    std::string decoded = item;
    decode_form_escapes(&decoded[0]);
    decoded.resize(std::strlen(decoded.c_str()));
    if (!value_phase) {
      convert_field(entry.name, decoded.data(), decoded.size(), item.c_str(), entry.name_ok,
                    entry.name_error_offset, entry.unconverted_name, pool, result);
      if (p < length && text[p] == '=' && p != length - 1) {
        value_phase = true;
        ++p;
      } else {
        entry.value = pool.strdup("");
        if (!add()) return CGI_MALFORMED;
        if (p != length - 1) return CGI_MALFORMED;
        ++p;
      }
    } else {
      convert_field(entry.value, decoded.data(), decoded.size(), item.c_str(), entry.value_ok,
                    entry.value_error_offset, entry.unconverted_value, pool, result);
      if (!add()) return CGI_MALFORMED;
      value_phase = false;
      ++p;
    }
  }
  return result;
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
  i18n_charset_t charset = nullptr;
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
      entry.name = pool_copy(pool, name.data(), name.size());
    }
    bool compressed = false;
    while (true) {
      n = cgi_read_line(in, line, k_line_max);
      remaining -= static_cast<int64_t>(n);
      if (n <= 1 || (line[0] == '\r' && line[1] == '\n')) break;
      if (contains(line, n, "charset=UTF-8")) charset = i18n_charset_open_special(I18N_CHARSET_UTF8);
      if (contains(line, n, "Content-Type: application/x-gzip")) compressed = true;
      if (contains(line, n, "Content-Type: application/octet-stream")) compressed = false;
    }
    if (file_part) {
      return read_file_part(in, remaining, boundary, compressed, entry, tail, uploads, pool, result);
    }

    std::string value, held;
    bool holding = false;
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
      if (holding) value += held;
      if (static_cast<int64_t>(value.size()) > k_cgi_max_form_length) return CGI_MALFORMED;
      held.assign(line, n);
      holding = true;
    }
    if (holding) value += held;
    entry.value = pool_copy(pool, value.data(), value.size());
    if (convert_part_value(&entry, charset, pool) == 0) result = CGI_NOT_CONVERTED;
    tail = cgi_add_entry_at(tail, entry, pool);
    if (remaining <= 0) return result;
  }
}

int convert_part_value(cgi_entry* entry, i18n_charset_t charset, WCM_MemPool& pool) {
  if (charset == nullptr || entry->value == nullptr) return 1;
  std::string converted;
  size_t error_offset = 0;
  const bool ok = to_native(charset, entry->value, std::strlen(entry->value), converted, error_offset);
  char* original = entry->value;
  entry->value = pool_copy(pool, converted.data(), converted.size());
  if (ok) return 1;
  entry->value_ok = 0;
  entry->value_error_offset = static_cast<int32_t>(error_offset);
  entry->unconverted_value = escape_unconverted(original, pool);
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

void cgi_remove_uploads(cgi_uploads& uploads) {
  if (!uploads.folder.empty()) {
    // Only names made in this folder are removed; a link among them goes itself, never what it names.
    if (DIR* dir = opendir(uploads.folder.c_str())) {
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
