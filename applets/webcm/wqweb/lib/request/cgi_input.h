// CGI input parsing: the input of one web request becomes a list of name and value entries. A
// "multipart/form-data" body (form fields and one uploaded file, possibly gzip-compressed), the url-encoded
// body of a POST, the query string of a GET or, when no request method is known, one line typed after a
// prompt on standard error; cookies are parsed on their own. Every string lives in the request's pool.
//
// The CGI variables (request method, content type and length, query string) come from the variable map of
// the request. "HTTP_COOKIE" and "HTTP_ACCEPT" do too while the library is hosted by a server; only a CGI
// program (one request per process) reads them from the process environment, which a server shares between
// requests. Text from the client is converted from UTF-8 to the native character set, and a conversion
// failure is recorded on its entry so that the request can report it.
//
// Single-threaded: the request variables and the upload limit are process-wide, and one request is parsed
// at a time.
#ifndef WQWEB_CGI_INPUT_H
#define WQWEB_CGI_INPUT_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>

#include "platform/vcstore/base/i18n.h"

class WCM_MemPool;

// The variables that came with a request, ordered by byte-wise comparison of their names.
typedef std::map<std::string, std::string> WCM_Variables;

// One parsed name and value. A fresh entry has no strings, both flags 1 and both offsets 0.
struct cgi_entry {
  char* name;
  char* value;
  int32_t name_ok;            // 0 after the name failed conversion
  int32_t value_ok;           // 0 after the value failed conversion
  int32_t name_error_offset;  // byte offset of the first character that could not be converted
  int32_t value_error_offset;
  char* unconverted_name;   // the text before conversion, kept only after a failure
  char* unconverted_value;  // (multipart values: percent-escaped, see escape_unconverted)
  cgi_entry* next;
};

// Results of the parse functions.
enum cgi_result {
  CGI_OK = 1,
  CGI_NOTHING = 0,
  CGI_BAD_METHOD = -1,     // the request method is neither "POST" nor "GET"
  CGI_MALFORMED = -2,      // malformed form text or length, or a multipart part whose headers cannot be read
  CGI_TOO_LARGE = -3,      // the uploaded file exceeds the upload size limit
  CGI_UPLOAD_FAILED = -4,  // the uploaded file could not be stored, uncompressed or delimited
  CGI_NOT_CONVERTED = -5,  // some name or value could not be converted; parsing completed
};

// The largest url-encoded body (and text part of a multipart body) taken into memory.
constexpr int64_t k_cgi_max_form_length = 64LL << 20;
// The longest line of any name or value (bytes before a newline, once "%" escapes are decoded): the longest
// line of request arguments. A longer one makes the request malformed as soon as it is read, before the rest
// of the body; a url-encoded body longer than the upload limit is refused as too large before it is read.
constexpr size_t k_cgi_max_line = 16367;

// The files one request's multipart body was stored in, filled by the parser alone. `folder` is a private
// folder (0700) of the request, "<tmp>/wqweb_upload_<pid>_XXXXXX", made on its first file part; `file` is the
// file part's file inside it (empty when there is none). The request removes the folder with everything in
// it when it ends (cgi_remove_uploads).
struct cgi_uploads {
  std::string folder;
  std::string file;
};
// The prefix of the upload folders in the temporary folder.
constexpr char k_cgi_upload_folder_prefix[] = "wqweb_upload_";

// The most entries one request gives (parts of a multipart body, items of form text): more is a malformed
// request, refused before the list grows further.
constexpr int k_cgi_max_entries = 10000;

// Parses the request: multipart when "CONTENT_TYPE" holds "multipart/form-data", else by "REQUEST_METHOD"
// ("POST" body, "GET" query string, none: interactive, or a bad method when `may_prompt` is false). The
// entries parsed stay in *entries on failure too (a POST body shorter than its length gives none). A POST
// body is parsed as it is read, never held whole, and each name and value is stored once. A file part is
// stored in `uploads`; without it (NULL) a file part is refused as a failed upload.
int parse_cgi_input(std::istream& in, const WCM_Variables& variables, cgi_entry** entries, WCM_MemPool& pool,
                    cgi_uploads* uploads = nullptr, bool may_prompt = true);
int parse_cgi_multipart(std::istream& in, cgi_entry** entries, WCM_MemPool& pool,
                        cgi_uploads* uploads = nullptr);
// Removes the upload folder with every file in it and the folders it notes (below), nothing else, and
// empties the record.
void cgi_remove_uploads(cgi_uploads& uploads);

// Servers before the check-ins read their upload bundles in place kept a request's files that had to lie on
// another file system than its upload folder in private folders named
// "<k_cgi_outside_folder_prefix><pid>_<n>_<random>", each noted in the upload folder (a line of its file
// "outside"): such folders go with the upload folder that notes them, when a server's start sweeps the upload
// folder a process that ended at once left.
constexpr char k_cgi_outside_folder_prefix[] = ".wqw_bundle_";
// Removes the folders the note of the open upload folder `upload_folder_fd` names, with the files in them:
// only folders that are still ones (a link goes nowhere) and carry the prefix.
void cgi_remove_outside_folders(int upload_folder_fd);
// 1, -2 or -5.
int parse_form_text(cgi_entry** entries, const char* text, WCM_MemPool& pool);
// The number of cookies added.
int parse_cookies(cgi_entry** entries, WCM_MemPool& pool);
// The POST body; NULL without "CONTENT_LENGTH", or when it is not a decimal count up to the form limit or the
// input ends before that many bytes.
char* read_form_body(std::istream& in, WCM_MemPool& pool);
// A copy of "QUERY_STRING", or NULL.
char* read_query_string(WCM_MemPool& pool);
// One line read from the input after a prompt on standard error, without its line feed.
char* read_form_interactively(std::istream& in, WCM_MemPool& pool);

// The value of a variable of the current request, or NULL.
const char* request_variable(const char* name);
// Replaces the current request's variables (parse_cgi_input does it for each request).
void set_request_variables(const WCM_Variables& variables);
// A variable that a CGI program finds in its environment and a hosted library in the request's variables.
const char* cgi_host_variable(const char* name);
// True when the process runs as a CGI program ("GATEWAY_INTERFACE" in its environment); decided on the first
// call and remembered for the process.
bool cgi_server_is_CGI();

// The upload size limit in bytes, 0 for none; kept for the process.
void set_upload_limit(int64_t bytes);
int64_t upload_limit();
// The limit that holds when the login sets none: "WQWEB_DEFAULT_UPLOAD_LIMIT" (bytes, a decimal count above
// 0), else 64 MiB.
int64_t default_upload_limit();

// Turns "%" escapes into bytes in place; a "%" with fewer than two characters after it is kept as it is.
char* decode_form_escapes(char* text);
// Converts the entry's value from UTF-8 to the native set: 1, or 0 when it is not UTF-8 or the native set
// cannot hold it (the entry then says so). A text part whose header names another character set is refused
// so before it comes here.
int convert_part_value(cgi_entry* entry, WCM_MemPool& pool);
// A copy with control bytes, bytes from 0x7F, the blank and ; / ? : @ = & < > # % + { } | ^ ~ [ ] " \ `
// written as "%XX"; an empty string for NULL.
char* escape_unconverted(const char* text, WCM_MemPool& pool);
// A new empty file (exclusive, 0600) whose name starts with "cgi" in the request's upload folder, made first
// when there is none; NULL on failure.
char* create_upload_temp_file(cgi_uploads& uploads, WCM_MemPool& pool);

// The byte named by two hex digits.
char cgi_hex_to_byte(const char* two_digits);
// Reads into `buf` until a line feed (kept), `max` characters or the end of the input: the count read.
size_t cgi_read_line(std::istream& in, char* buf, size_t max);

// Adds a copy of the entry (strings copied into the pool) at the end of the list.
void cgi_add_entry(cgi_entry** list, const cgi_entry& entry, WCM_MemPool& pool);
// The same where the caller holds the list's end (the `next` slot of its last entry, or the list itself when
// it is empty): constant time; the new end, or `tail` when the copy could not be made.
cgi_entry** cgi_add_entry_at(cgi_entry** tail, const cgi_entry& entry, WCM_MemPool& pool);
// Resets an entry to the fresh state.
void cgi_reset_entry(cgi_entry* entry);

#endif  // WQWEB_CGI_INPUT_H
