/*
 * Collects the parameters of one web request under their names and answers questions about the
 * login, the server and the browser from them. The first question triggers parse(), which stores
 * body or query entries first, then cookies whose names are still free, then the variables that
 * came with the request. Later questions only look names up in that table. Several answers are
 * kept in function-level statics, so they outlive the request that produced them. The dumps walk
 * the same table, one source at a time and sorted by name.
 */
#include "applets/webcm/wqweb/lib/request/wcm_request.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_common_msgs.h"
#include "applets/webcm/wqweb/lib/request/cgi_entry_list.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_product.h"

namespace {

// wcm_common texts of the parse-error dumps.
enum {
  // These numbers are positions in the table that _wcm_lib_msg_table_adr() returns, so they have
  // to change together with that catalogue.
  k_msg_dump_title = 13,
  k_msg_param_name = 14,
  k_msg_param_type = 15,
  k_msg_param_value = 16,
  k_msg_error_description = 17,
  k_msg_name_unconverted = 18,
  k_msg_value_unconverted = 19,
  // The only text here that is given an argument, and the argument is the offset as a string, not
  // as an integer.
  k_msg_byte_offset = 20,
};

// Fixed size of the array that dump_parsing_errors() hands out, however long the text it built is.
constexpr size_t k_dump_size = 8192;
// Spelled with HTML entities, so dump_html() writes it without passing it through html_escaped().
const char* const k_null_text = "&lt;null&gt;";
// Both arrays are indexed by the source number 0 to 2 that the dumps also pass to records_of(), so
// their order must match the source values kept in the records.
const char* const k_group_names[] = {"CGI", "Cookie", "Environment"};
const char* const k_group_titles[] = {"CGI Parameters", "Cookie Parameters", "Environment Parameters"};

// Formats one catalogue message. The arguments must fit the format of the chosen message, which
// the compiler cannot check here. A negative result becomes an empty string, so callers can join
// texts without testing each one.
std::string catalogue_text(int index, ...) {
  char buf[1024];
  va_list args;
  va_start(args, index);
  const int n = imsg_vsprintf(buf, sizeof buf, _wcm_lib_msg_table_adr(), index, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

// NULL and the empty text look the same in a dump. The result is either s itself or a constant, so
// there is nothing to free.
const char* or_null_text(const char* s) { return s == nullptr || *s == '\0' ? k_null_text : s; }

// Needs a text that is not NULL. It works byte by byte, which leaves UTF-8 sequences whole because
// none of their bytes equals one of the four replaced characters. The single quote passes
// unchanged, so the result suits element text and double-quoted attribute values.
std::string html_escaped(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    switch (*s) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *s;
    }
  }
  return out;
}

// The records of one source, sorted by name.
std::vector<WCM_ParamRecord*> records_of(hash_table_t table, int source) {
  std::vector<WCM_ParamRecord*> out;
  hash_scan_t scan = nullptr;
  const char* key = nullptr;
  void* slot = nullptr;
  while (hash_str_next(table, &scan, &key, &slot)) {
    // The slot is the address at which the table keeps the record pointer, hence the double
    // indirection.
    WCM_ParamRecord* r = *static_cast<WCM_ParamRecord**>(slot);
    if (r->source == source) out.push_back(r);
  }
  // The order is by byte value: a variable such as HTTPS comes before a lower-case name such as
  // language.
  std::sort(out.begin(), out.end(), [](const WCM_ParamRecord* a, const WCM_ParamRecord* b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  return out;
}

// A browser version read at `at` with "%7[0-9].%7[0-9];"; a one-digit minor other than "0" gets a "0"
// appended (5.5 is 5 and 50).
void read_version(const char* at, int& major, int& minor) {
  // Seven digits and the terminator fill each buffer, which is why the format limits both fields
  // to 7.
  char ma[8] = "", mi[8] = "";
  major = 0;
  minor = 0;
  // With no leading digit both numbers stay 0, which answer() takes as not found. The semicolon in
  // the format does not affect the count, so "4.76 [en]" is read as well, and "6;" gives major 6
  // and minor 0.
  if (std::sscanf(at, "%7[0-9].%7[0-9];", ma, mi) < 1) return;
  std::string minor_text = mi;
  // Minors become comparable as two digits: "5.5" gives 50, "6.0" stays 0, and "5.01" already has
  // two digits and gives 1.
  if (minor_text.size() == 1 && minor_text != "0") minor_text += "0";
  major = std::atoi(ma);
  minor = std::atoi(minor_text.c_str());
}

// A browser version answer, decided on the first question and remembered for the process.
struct Remembered {
  // Tells "asked and not found" from "not asked yet", so a failed search is remembered too.
  bool decided = false;
  bool found = false;
  int major = 0;
  int minor = 0;

  // On the first call: when `applies`, the version read `offset` characters after the start of `word` in
  // the user agent; found when its major number is not 0.
  bool answer(const char* agent, bool applies, const char* word, int offset, int& out_major, int& out_minor) {
    // Once decided, the first four arguments are ignored, which lets callers pass a NULL agent and
    // skip the lookup.
    if (!decided) {
      decided = true;
      // applies must be false when agent is NULL, because strstr needs a real text. The offset
      // skips the part of the word before the digits: in "MSIE 6.0;" an offset of 5 starts reading
      // at the 6.
      const char* at = applies ? std::strstr(agent, word) : nullptr;
      if (at != nullptr) read_version(at + offset, major, minor);
      found = major != 0;
    }
    out_major = major;
    out_minor = minor;
    return found;
  }
};

}  // namespace

// The request keeps a pointer to the caller's pool, which must therefore outlive it, and owns the
// store it creates here.
WCM_Request::WCM_Request(int argc, char** argv, std::istream& in, const WCM_Variables& variables,
                         WCM_MemPool& pool)
    : pool_(&pool), store_(new WCM_ParamStore(in, variables, pool)), argc_(argc), argv_(argv) {}

// parse() recognises std::cin by its address and then lets the parser ask for its text at a
// prompt.
WCM_Request::WCM_Request(int argc, char** argv, WCM_MemPool& pool)
    : pool_(&pool), store_(new WCM_ParamStore(std::cin, WCM_Variables(), pool)), argc_(argc), argv_(argv) {}

WCM_Request::~WCM_Request() { delete store_; }

char* WCM_Request::process_param(const char*, char* value) { return value; }

// The buffer is filled again on each call. A failed lookup gives an empty text, not NULL.
const char* WCM_Request::product_dir() {
  static char dir[1024];
  if (tbs_product_dir("web/bin", dir, sizeof dir) != 0) dir[0] = '\0';
  return dir;
}

void WCM_Request::parse() {
  // The status doubles as the "already parsed" mark, so one request is parsed once even when that
  // parse failed.
  if (store_->status != WCM_REQUEST_NOT_PARSED) return;
  // Set before any work starts, because add_param() at the end of this method calls parse() again.
  // That inner call must return at once, or the two would recurse without end.
  store_->status = WCM_REQUEST_OK;
  const WQW_Config& config = WQW_Config::getInstance();
  // A configured limit of 0 or less selects the default one. The limit has to be in place before
  // the body is read below.
  set_upload_limit(config.upload_limit() > 0 ? config.upload_limit() : default_upload_limit());
  cgi_entry* entries = nullptr;
  // No file is taken before the server's login; only a request over the process's own standard input may
  // ask for its text at a prompt.
  const int result =
      parse_cgi_input(*store_->input, store_->variables, &entries, *pool_,
                      config.is_valid() ? &store_->uploads : nullptr, store_->input == &std::cin);
  // A failure does not end the method: the entries read before it still go into the table, so that
  // param() and the error dumps can show them.
  switch (result) {
    case CGI_BAD_METHOD: store_->status = WCM_REQUEST_BAD_METHOD; break;
    case CGI_MALFORMED: store_->status = WCM_REQUEST_BAD_FORMAT; break;
    case CGI_TOO_LARGE: store_->status = WCM_REQUEST_UPLOAD_TOO_LARGE; break;
    case CGI_UPLOAD_FAILED: store_->status = WCM_REQUEST_UPLOAD_FAILED; break;
    case CGI_NOT_CONVERTED: store_->status = WCM_REQUEST_NOT_CONVERTED; break;
    // Negative results without a case of their own become "unspecified"; 0 and positive results
    // count as success.
    default: store_->status = result < 0 ? WCM_REQUEST_UNSPECIFIED : WCM_REQUEST_OK;
  }
  // Without a table nothing can be stored, and this status replaces whatever the parser reported.
  // Methods that scan the table test it for NULL for this reason.
  if (!store_->create_table()) {
    store_->status = WCM_REQUEST_UNSPECIFIED;
    return;
  }
  for (cgi_entry* e = entries; e != nullptr; e = e->next) {
    cgi_lower_case(e->name);
    // A parameter sent without a value is stored as an empty text, so readers can tell it from one
    // that was not sent at all.
    if (e->value == nullptr) e->value = pool_->strdup("");
    // The returned pointer is not used: an override takes effect only by writing within the
    // existing buffer. It sees the name already in lower case and a NULL value already replaced.
    process_param(e->name, e->value);
    // Repeated names share one record, and the order of the entries gives the index that param()
    // takes.
    if (WCM_ParamRecord* r = store_->find_or_create(e->name, WCM_PARAM_CGI)) store_->append(r, e);
  }
  cgi_entry* cookies = nullptr;
  if (parse_cookies(&cookies, *pool_) > 0) {
    for (cgi_entry* c = cookies; c != nullptr; c = c->next) {
      cgi_lower_case(c->name);
      if (c->value == nullptr) c->value = pool_->strdup("");
      // A cookie never hides a parameter of the request itself.
      if (store_->find(c->name) != nullptr) continue;
      // The record made for the first cookie of a name makes the test above skip later ones: of
      // a=1 and a=2 only 1 is kept.
      if (WCM_ParamRecord* r = store_->find_or_create(c->name, WCM_PARAM_COOKIE)) store_->append(r, c);
    }
  }
  // Variables are stored under the same source as body and query parameters and come after them.
  // Names from the client were put in lower case above, so a name with capitals, such as
  // AUTH_USER, comes from here or from another add_param() call.
  for (const auto& var : store_->variables) add_param(var.first.c_str(), var.second.c_str());
}

// Forces the parse, so a caller does not get the "not parsed" status back.
WCM_RequestStatus WCM_Request::status() {
  parse();
  return static_cast<WCM_RequestStatus>(store_->status);
}

// NULL means an unknown name or an index without a value; a parameter that was sent empty gives an
// empty text. The pointer refers to the stored value, so it must not be freed.
const char* WCM_Request::param(const char* name, int i) {
  parse();
  const WCM_ParamRecord* r = store_->find(name);
  const cgi_entry* e = r != nullptr ? r->value(i) : nullptr;
  return e != nullptr ? e->value : nullptr;
}

int WCM_Request::num_values(const char* name) {
  parse();
  const WCM_ParamRecord* r = store_->find(name);
  return r != nullptr ? r->count : 0;
}

void WCM_Request::cgi_param_names(const char**& names, int& count) {
  parse();
  names = nullptr;
  count = 0;
  // The outputs are cleared before this, so a request without a table answers NULL and 0.
  if (store_->table == nullptr) return;
  std::vector<const char*> found;
  hash_scan_t scan = nullptr;
  const char* key = nullptr;
  void* slot = nullptr;
  while (hash_str_next(store_->table, &scan, &key, &slot)) {
    const WCM_ParamRecord* r = *static_cast<WCM_ParamRecord**>(slot);
    if (r->source == WCM_PARAM_CGI) found.push_back(r->name);
  }
  if (found.empty()) return;
  // Only the array is new. The names in it still belong to the records, so the caller deletes the
  // array and not the texts.
  names = new const char*[found.size()];
  std::copy(found.begin(), found.end(), names);
  count = static_cast<int>(found.size());
}

void WCM_Request::add_param(const char* name, const char* value) {
  // Parsing first puts an added value behind those of the request. Inside parse() itself this call
  // returns at once.
  parse();
  cgi_entry* e = static_cast<cgi_entry*>(pool_->alloc(sizeof(cgi_entry)));
  // When the pool has no memory the parameter is dropped without a report.
  if (e == nullptr) return;
  cgi_reset_entry(e);
  // The name is stored as given, not in lower case, so it must be asked for in the same spelling.
  e->name = pool_->strdup(name);
  e->value = pool_->strdup(value != nullptr ? value : "");
  if (WCM_ParamRecord* r = store_->find_or_create(e->name, WCM_PARAM_CGI)) store_->append(r, e);
}

void WCM_Request::remove_param(const char* name) {
  // Parsing after the removal would bring the parameter back.
  parse();
  store_->remove(name);
}

const char* WCM_Request::session() { return param("session", 0); }

// The presence of the variable decides, even when its value is empty.
bool WCM_Request::is_logged_in() { return param("AUTH_USER", 0) != nullptr; }

// With AUTH_USER set, the part after the separator is the name: both "sales\ann" and "sales/ann"
// give "ann", and a text without separator is returned whole. The backslash is tried first.
// Without AUTH_USER the "user" parameter answers.
const char* WCM_Request::username() {
  const char* auth = param("AUTH_USER", 0);
  if (auth == nullptr) return param("user", 0);
  if (const char* b = std::strchr(auth, '\\')) return b + 1;
  if (const char* s = std::strchr(auth, '/')) return s + 1;
  return auth;
}

// For "sales\ann" the separator is at position 5, so "sales" is copied and terminated. A domain
// longer than 255 bytes is cut. When AUTH_USER has no separator the answer is NULL, and the
// "domain" parameter is not consulted.
const char* WCM_Request::domain() {
  static char buffer[256];
  const char* auth = param("AUTH_USER", 0);
  if (auth == nullptr) return param("domain", 0);
  const char* sep = std::strchr(auth, '\\');
  if (sep == nullptr) sep = std::strchr(auth, '/');
  if (sep == nullptr) return nullptr;
  const size_t n = std::min(static_cast<size_t>(sep - auth), sizeof buffer - 1);
  std::memcpy(buffer, auth, n);
  buffer[n] = '\0';
  return buffer;
}

// Once AUTH_USER is present, a password sent with the request is ignored.
const char* WCM_Request::password() { return is_logged_in() ? nullptr : param("password", 0); }
// The path is known only after the parse has stored the file, hence the call first.
const char* WCM_Request::upload_pname() {
  parse();
  return store_->uploads.file.empty() ? nullptr : store_->uploads.file.c_str();
}

void WCM_Request::remove_uploads() { cgi_remove_uploads(store_->uploads); }

const char* WCM_Request::user_language() {
  const char* language = param("language", 0);
  return language != nullptr ? language : "us-en";
}

const char* WCM_Request::protocol() {
  static char remembered[256];
  // The first answer stays for the process, so later requests do not look at their own variables.
  if (remembered[0] != '\0') return remembered;
  const char* https = param("HTTPS", 0);
  const char* port = param("SERVER_PORT", 0);
  const char* proto = param("SERVER_PROTOCOL", 0);
  // Either sign is enough for https: HTTPS set to "on" in any case, or port 443. Both win over
  // SERVER_PROTOCOL.
  if ((https != nullptr && strcasecmp(https, "ON") == 0) ||
      (port != nullptr && std::strcmp(port, "443") == 0)) {
    wqw_copy_bounded(remembered, sizeof remembered, "https");
  } else if (proto != nullptr) {
    wqw_copy_bounded(remembered, sizeof remembered, proto);
    // "HTTP/1.1" turns into "http/1.1" here and is then cut at the slash to "http".
    cgi_lower_case(remembered);
    if (char* slash = std::strchr(remembered, '/')) *slash = '\0';
  } else {
    wqw_copy_bounded(remembered, sizeof remembered, "file");
  }
  return remembered;
}

const char* WCM_Request::url() {
  static char remembered[1024];
  // An empty buffer means "not known yet", so an empty SCRIPT_NAME is looked up again at the next
  // call.
  if (remembered[0] == '\0') {
    const char* script = param("SCRIPT_NAME", 0);
    wqw_copy_bounded(remembered, sizeof remembered, script != nullptr ? script : "/wqweb.exe");
  }
  return remembered;
}

const char* WCM_Request::server_name() { return param("SERVER_NAME", 0); }

const char* WCM_Request::user_agent() { return param("HTTP_USER_AGENT", 0); }

const char* WCM_Request::client_platform() {
  static bool decided = false;
  // Points to string constants only, so it stays valid after the request and its pool are gone.
  static const char* platform = nullptr;
  if (!decided) {
    decided = true;
    const char* agent = user_agent();
    if (agent != nullptr) {
      // "Win" is tested before "Mac", and an agent with neither counts as Unix. Without an agent
      // the answer stays NULL.
      platform = std::strstr(agent, "Win") ? "Windows" : std::strstr(agent, "Mac") ? "Mac" : "Unix";
    }
  }
  return platform;
}

bool WCM_Request::IE_version(int& major, int& minor) {
  static Remembered r;
  const char* agent = r.decided ? nullptr : user_agent();
  // Offset 5 is the length of "MSIE" and the blank after it: "MSIE 5.5;" answers 5 and 50.
  return r.answer(agent, agent != nullptr, "MSIE", 5, major, minor);
}

bool WCM_Request::NS4_version(int& major, int& minor) {
  static Remembered r;
  const char* agent = r.decided ? nullptr : user_agent();
  // Internet Explorer also calls itself Mozilla/4, so an agent with "MSIE" is ruled out. Offset 8
  // starts at the 4 itself: "Mozilla/4.76" answers 4 and 76.
  return r.answer(agent, agent != nullptr && !std::strstr(agent, "MSIE"), "Mozilla/4", 8, major, minor);
}

bool WCM_Request::NS7_version(int& major, int& minor) {
  static Remembered r;
  const char* agent = r.decided ? nullptr : user_agent();
  // Offset 9 is the length of "Netscape/", so "Netscape/7.1" answers 7 and 10.
  return r.answer(agent, agent != nullptr && std::strstr(agent, "Mozilla/5"), "Netscape/7", 9, major, minor);
}

bool WCM_Request::Mozilla_version(int& major, int& minor) {
  static Remembered r;
  if (!r.decided) {
    r.decided = true;
    // Here -1 marks "not found", since 0 is a real major number: "rv:0.9.4" answers 0 and 94. That
    // is why this method does not use answer().
    r.major = -1;
    r.minor = 0;
    const char* agent = user_agent();
    const char* rv = agent != nullptr && !std::strstr(agent, "Netscape6/") && std::strstr(agent, "Mozilla/5")
                         ? std::strstr(agent, "rv:")
                         : nullptr;
    char ma[8] = "", mi[8] = "", third[8] = "";
    // The 3 skips "rv:". The count tells how many of the three numbers were read, and without
    // "rv:" it is 0 and the defaults stay.
    const int n = rv != nullptr ? std::sscanf(rv + 3, "%7[0-9].%7[0-9].%7[0-9];", ma, mi, third) : 0;
    if (n >= 1) {
      std::string minor_text = mi;
      // A third number extends the second (1.7.12 is 1 and 712); a lone one-digit minor gets a "0".
      if (n == 3) {
        minor_text += third;
      } else if (minor_text.size() == 1 && minor_text != "0") {
        minor_text += "0";
      }
      r.major = std::atoi(ma);
      r.minor = std::atoi(minor_text.c_str());
    }
    r.found = r.major >= 0;
  }
  major = r.major;
  minor = r.minor;
  return r.found;
}

bool WCM_Request::Safari_version(int& major, int& minor) {
  static Remembered r;
  if (!r.decided) {
    r.decided = true;
    const char* agent = user_agent();
    // Only the word is looked for. When it is there the answer is a fixed 1 and 0, not a version
    // read from the agent.
    r.found = agent != nullptr && std::strstr(agent, "Safari") != nullptr;
    if (r.found) r.major = 1;
  }
  major = r.major;
  minor = r.minor;
  return r.found;
}

void WCM_Request::dump_html(std::ostream& out) {
  parse();
  for (int source = 0; source < 3; ++source) {
    out << "<h3>" << k_group_titles[source] << "</h3>\n<dl>\n";
    if (store_->table != nullptr) {
      for (const WCM_ParamRecord* r : records_of(store_->table, source)) {
        // Names from the client are stored in lower case, so this one comparison also covers
        // "Password" or "PASSWORD".
        const bool secret = std::strcmp(r->name, "password") == 0;
        for (int i = 0; i < r->count; ++i) {
          // Names and values are the client's: escaped so that the page shows them and never runs them.
          out << "  <dt>" << html_escaped(r->name) << "</dt>\n";
          if (secret) {
            out << "  <dd> ******** </dd>\n";
          } else {
            const char* v = r->value(i)->value;
            out << "  <dd>" << (v == nullptr || *v == '\0' ? k_null_text : html_escaped(v)) << "</dd>\n";
          }
        }
      }
    }
    out << "</dl>\n";
  }
}

char* WCM_Request::dump_parsing_error_text() { return dump_parsing_errors(false); }
char* WCM_Request::dump_parsing_error_html() { return dump_parsing_errors(true); }

// Builds the whole text first, then copies it into a fixed-size array that the caller deletes.
// Only values whose own conversion or whose name's conversion failed are listed.
char* WCM_Request::dump_parsing_errors(bool html) {
  parse();
  if (store_->table == nullptr) return nullptr;
  std::string text;
  if (html) {
    text =
        "<h3> Error: One or more characters in the string is not supported by the server's operating "
        "system. </h3>";
  } else {
    text = catalogue_text(k_msg_dump_title) + "\n";
  }
  // HTML rows show the client's texts escaped; the text form shows them as they are.
  auto shown = [html](const char* s) {
    return html ? html_escaped(or_null_text(s)) : std::string(or_null_text(s));
  };
  auto offset_text = [](int32_t offset) {
    return catalogue_text(k_msg_byte_offset, std::to_string(offset).c_str());
  };
  for (int source = 0; source < 3; ++source) {
    for (const WCM_ParamRecord* r : records_of(store_->table, source)) {
      // The first value's flag decides for the whole record: when the name failed, each value is
      // listed, also those that were converted well.
      const bool name_failed = r->count > 0 && r->value(0)->name_ok == 0;
      const bool secret = std::strcmp(r->name, "password") == 0;
      for (int i = 0; i < r->count; ++i) {
        const cgi_entry* e = r->value(i);
        const bool value_failed = e->value_ok == 0;
        if (!name_failed && !value_failed) continue;
        // A password is masked in both its converted and its raw form, because the raw bytes would
        // show it just the same.
        const std::string value = secret ? "******" : shown(e->value);
        const std::string unconverted_value = secret ? "*****" : shown(e->unconverted_value);
        if (html) {
          text += "<table border=\"3\">";
          text += "<tr charset=\"UTF-8\"><td><b>" + catalogue_text(k_msg_param_name) + "</b> " +
                  shown(r->name) + "</td></tr>";
          text += "<tr><td><b>" + catalogue_text(k_msg_param_type) + "</b> " + k_group_names[source] +
                  "</td></tr>";
          if (name_failed) {
            text += "<tr><td>" + catalogue_text(k_msg_name_unconverted) + shown(e->unconverted_name) +
                    "</td></tr>";
            text += "<tr><td><b>" + catalogue_text(k_msg_error_description) + "</b>" +
                    offset_text(e->name_error_offset) + "</td></tr>";
          }
          text += "<tr charset=\"UTF-8\"><td><b>" + catalogue_text(k_msg_param_value) + "</b> " + value +
                  "</td></tr>";
          if (value_failed) {
            text += "<tr charset=\"UTF-8\"><td><b>" + catalogue_text(k_msg_value_unconverted) + "</b> " +
                    unconverted_value + "</td></tr>";
            text += "<tr><td><b>" + catalogue_text(k_msg_error_description) + "</b>" +
                    offset_text(e->value_error_offset) + "</td></tr>";
          }
          text += "</table>";
        } else {
          text += catalogue_text(k_msg_param_name) + shown(r->name) + "\n";
          text += catalogue_text(k_msg_param_type) + k_group_names[source] + "\n";
          if (name_failed) {
            text += catalogue_text(k_msg_name_unconverted) + shown(e->unconverted_name) + "\n";
            text += catalogue_text(k_msg_error_description) + offset_text(e->name_error_offset) + "\n";
          }
          text += catalogue_text(k_msg_param_value) + value + "\n";
          if (value_failed) {
            text += catalogue_text(k_msg_value_unconverted) + unconverted_value + "\n";
            text += catalogue_text(k_msg_error_description) + offset_text(e->value_error_offset) + "\n";
          }
          text += "\n";
        }
      }
    }
  }
  // The array has the same size for both forms, and the caller releases it with delete[].
  char* out = new char[k_dump_size];
  wqw_copy_bounded(out, k_dump_size, text.c_str());
  return out;
}

bool WCM_Request::server_is_CGI() { return cgi_server_is_CGI(); }

const char* WCM_Request::script_root() {
  static char root[256];
  // Only a folder found below is remembered. The product_dir() fallbacks leave root empty, so the
  // next call searches again.
  if (root[0] != '\0') return root;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program;
  if (n > 0) {
    // readlink does not terminate its result, so the length it returned is used.
    program.assign(exe, static_cast<size_t>(n));
  } else if (argv_ != nullptr && argv_[0] != nullptr && argv_[0][0] != '\0' && fileutl_is_abspn(argv_[0])) {
    program = argv_[0];
  } else {
    return product_dir();
  }
  char folder[256];
  if (fileutl_strip_leaf(program.c_str(), folder, sizeof folder, nullptr, 0) != 0) return product_dir();
  // An empty folder is stored as ".", because an empty root would read as "not known yet".
  wqw_copy_bounded(root, sizeof root, folder[0] != '\0' ? folder : ".");
  return root;
}
