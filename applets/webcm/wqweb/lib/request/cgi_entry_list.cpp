/*
 * Searches, edits and prints singly linked lists of name and value entries, where a null pointer
 * is the empty list and the end of each list. The look-ups by name and by value share two helpers
 * whose flag says which field is compared and which is returned. Strings found by a look-up are
 * the entries' own, not copies, while escapes, substrings and setters put new strings in the pool,
 * so the pool must outlive their use.
 */
#include "applets/webcm/wqweb/lib/request/cgi_entry_list.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

namespace {

// A null never matches, not even another null, so entries without a name or value are passed over.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

char* copy_of(const std::string& s, WCM_MemPool& pool) { return pool.strdup(s.c_str()); }

// The value of the first entry with the name (by_name), or the name of the first with the value.
const char* first_match(const cgi_entry* list, const char* key, bool by_name) {
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    // The search stops at the first match even if the field returned is null, so a null result
    // does not prove that nothing matched.
    if (same(by_name ? e->name : e->value, key)) return by_name ? e->value : e->name;
  }
  return nullptr;
}

// A NULL-ended pool array of the texts picked from each entry that matches.
char** collect(const cgi_entry* list, const char* key, bool by_name, WCM_MemPool& pool) {
  std::vector<char*> found;
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    // Pointers are gathered, not copies: a change to an entry's text in place shows through the
    // array.
    if (same(by_name ? e->name : e->value, key)) found.push_back(by_name ? e->value : e->name);
  }
  if (found.empty()) return nullptr;
  // One slot more than the matches, for the closing null: three matches take four pointers.
  char** array =
      static_cast<char**>(pool.alloc(static_cast<unsigned int>((found.size() + 1) * sizeof(char*))));
  // Running out of memory looks the same to the caller as finding no match.
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < found.size(); ++i) array[i] = found[i];
  array[found.size()] = nullptr;
  return array;
}

}  // namespace

const char* cgi_value(const cgi_entry* list, const char* name) { return first_match(list, name, true); }

char** cgi_values(const cgi_entry* list, const char* name, WCM_MemPool& pool) {
  return collect(list, name, true, pool);
}

const char* cgi_name_of(const cgi_entry* list, const char* value) { return first_match(list, value, false); }

char** cgi_names_of(const cgi_entry* list, const char* value, WCM_MemPool& pool) {
  return collect(list, value, false, pool);
}

// Differs from testing cgi_value() for null: an entry that has the name but a null value still
// counts here.
bool cgi_name_exists(const cgi_entry* list, const char* name) {
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    if (same(e->name, name)) return true;
  }
  return false;
}

bool cgi_name_is_empty(const cgi_entry* list, const char* name) {
  // Only the first entry of the name decides: with a="" followed by a="x" the answer is true.
  const char* value = cgi_value(list, name);
  return value == nullptr || *value == '\0';
}

bool cgi_all_values_empty(const cgi_entry* list) {
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    if (e->value != nullptr && *e->value != '\0') return false;
  }
  return true;
}

char* cgi_escape_backslash(const char* text, WCM_MemPool& pool) {
  std::string out;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Bytes from 0x80 up are escaped whatever isalnum says, since its answer for them depends on
    // the locale. "a-b" becomes "a\-b", and each byte of a UTF-8 character gets its own backslash.
    if (!std::isalnum(static_cast<unsigned char>(*p)) || static_cast<unsigned char>(*p) >= 0x80) out += '\\';
    out += *p;
  }
  return copy_of(out, pool);
}

char* cgi_escape_html(const char* text, WCM_MemPool& pool) {
  std::string out;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '<') {
      out += "&lt;";
    } else if (*p == '>') {
      out += "&gt;";
    } else {
      out += *p;
    }
  }
  return copy_of(out, pool);
}

char* cgi_substring(const char* text, int start, int length, WCM_MemPool& pool) {
  const int size = text == nullptr ? 0 : static_cast<int>(std::strlen(text));
  // A negative start reaching back beyond the beginning becomes 0: for six characters, -2 gives 4
  // and -9 gives 0.
  if (start < 0) start = size + start < 0 ? 0 : size + start;
  if (start > size) start = size;
  if (length < 0) length = 0;
  // Comparing with the room left, after start has been brought within 0 to size, avoids adding
  // start and length, which could overflow. For "abcdef", start -2 and length 5 give "ef".
  if (length > size - start) length = size - start;
  return copy_of(std::string(text == nullptr ? "" : text + start, static_cast<size_t>(length)), pool);
}

char* cgi_lower_case(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Plain range tests keep this independent of the locale and leave the bytes of UTF-8
    // characters alone.
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return text;
}

bool cgi_accepts_images() {
  const char* accept = cgi_host_variable("HTTP_ACCEPT");
  return accept != nullptr && std::strstr(accept, "image") != nullptr;
}

void cgi_print_entries(const cgi_entry* list, WCM_MemPool& pool) {
  std::fputs("<dl>\n", stdout);
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    std::printf("  <dt> <b>%s</b>\n", e->name != nullptr ? e->name : "");
    // Each value's escaped copy is made in the pool, so printing a long list uses pool memory in
    // proportion to its values.
    std::printf("  <dd> %s\n", cgi_escape_html(e->value, pool));
  }
  std::fputs("</dl>\n", stdout);
}

void cgi_print_variables() {
  static const char* const k_names[] = {
      "SERVER_SOFTWARE", "SERVER_NAME",    "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
      "REQUEST_METHOD",  "PATH_INFO",      "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
      "REMOTE_HOST",     "REMOTE_ADDR",    "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
      "CONTENT_TYPE",    "CONTENT_LENGTH", "HTTP_USER_AGENT"};
  for (const char* name : k_names) {
    const char* value = request_variable(name);
    // A variable that is not set is left out, along with any paragraph tag its line would have
    // carried.
    if (value == nullptr) continue;
    const bool first = std::strcmp(name, "SERVER_SOFTWARE") == 0;
    const bool closing =
        std::strcmp(name, "CONTENT_LENGTH") == 0 || std::strcmp(name, "HTTP_USER_AGENT") == 0;
    std::printf("%s%s = %s<br>%s\n", first ? "<p>" : "", name, value, closing ? "</p>" : "");
  }
}

// Makes the list empty by clearing its head; it does not move to a first entry, and entries
// already linked there are no longer reachable through it.
void cgi_list_start(cgi_entry** list) { *list = nullptr; }
cgi_entry* cgi_list_next(const cgi_entry* entry) { return entry != nullptr ? entry->next : nullptr; }
bool cgi_list_at_end(const cgi_entry* entry) { return entry == nullptr; }

// Compares addresses, not contents: an equal copy of an entry is not found.
bool cgi_list_contains(const cgi_entry* list, const cgi_entry* entry) {
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    if (e == entry) return true;
  }
  return false;
}

void cgi_list_apply(cgi_entry* list, void (*fn)(cgi_entry*)) {
  for (cgi_entry* e = list; e != nullptr;) {
    // The successor is read before the call, so fn may relink or reset the entry it is given.
    cgi_entry* next = e->next;
    fn(e);
    e = next;
  }
}

void cgi_list_reset(cgi_entry* list) {
  for (cgi_entry* e = list; e != nullptr; e = e->next) {
    // cgi_reset_entry clears next as well, so the link is saved and put back; without that the
    // loop would end after the first entry and cut off the rest.
    cgi_entry* next = e->next;
    cgi_reset_entry(e);
    e->next = next;
  }
}

// This setter and the three below replace only the one pointer; the conversion flags and error
// offsets keep their values, and a null text clears the field.
void cgi_entry_set_name(cgi_entry* entry, const char* name, WCM_MemPool& pool) {
  entry->name = name != nullptr ? pool.strdup(name) : nullptr;
}
void cgi_entry_set_value(cgi_entry* entry, const char* value, WCM_MemPool& pool) {
  entry->value = value != nullptr ? pool.strdup(value) : nullptr;
}
void cgi_entry_set_unconverted_name(cgi_entry* entry, const char* text, WCM_MemPool& pool) {
  entry->unconverted_name = text != nullptr ? pool.strdup(text) : nullptr;
}
void cgi_entry_set_unconverted_value(cgi_entry* entry, const char* text, WCM_MemPool& pool) {
  entry->unconverted_value = text != nullptr ? pool.strdup(text) : nullptr;
}
