// Services over a list of parsed CGI entries (cgi_input.h): look-ups by name and by value, escapes, and the
// HTML listings of entries and request variables. Names and values are compared byte for byte; every copy
// handed back lives in the pool.
#ifndef WQWEB_CGI_ENTRY_LIST_H
#define WQWEB_CGI_ENTRY_LIST_H

#include <cstddef>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"

class WCM_MemPool;

// The value of the first entry with the name, or NULL.
const char* cgi_value(const cgi_entry* list, const char* name);
// The values of every entry with the name, ended by NULL; NULL when there is none.
char** cgi_values(const cgi_entry* list, const char* name, WCM_MemPool& pool);
// The name of the first entry with the value, or NULL.
const char* cgi_name_of(const cgi_entry* list, const char* value);
// The names of every entry with the value, ended by NULL; NULL when there is none.
char** cgi_names_of(const cgi_entry* list, const char* value, WCM_MemPool& pool);
bool cgi_name_exists(const cgi_entry* list, const char* name);
// True when no entry has the name or its first value is empty.
bool cgi_name_is_empty(const cgi_entry* list, const char* name);
// True when every entry's value is empty (an empty list included).
bool cgi_all_values_empty(const cgi_entry* list);

// A copy with a backslash before every character that is not an ASCII letter or digit.
char* cgi_escape_backslash(const char* text, WCM_MemPool& pool);
// A copy with "<" written as "&lt;" and ">" as "&gt;".
char* cgi_escape_html(const char* text, WCM_MemPool& pool);
// A copy of `length` characters from `start` (a negative start counts from the end), cut to the text.
char* cgi_substring(const char* text, int start, int length, WCM_MemPool& pool);
// Turns upper-case ASCII letters to lower case in place.
char* cgi_lower_case(char* text);
// True when "HTTP_ACCEPT" holds "image".
bool cgi_accepts_images();

// HTML listings on standard output.
void cgi_print_entries(const cgi_entry* list, WCM_MemPool& pool);
void cgi_print_variables();

// List primitives.
void cgi_list_start(cgi_entry** list);
cgi_entry* cgi_list_next(const cgi_entry* entry);
bool cgi_list_at_end(const cgi_entry* entry);
bool cgi_list_contains(const cgi_entry* list, const cgi_entry* entry);
void cgi_list_apply(cgi_entry* list, void (*fn)(cgi_entry*));
void cgi_list_reset(cgi_entry* list);
void cgi_entry_set_name(cgi_entry* entry, const char* name, WCM_MemPool& pool);
void cgi_entry_set_value(cgi_entry* entry, const char* value, WCM_MemPool& pool);
void cgi_entry_set_unconverted_name(cgi_entry* entry, const char* text, WCM_MemPool& pool);
void cgi_entry_set_unconverted_value(cgi_entry* entry, const char* text, WCM_MemPool& pool);

#endif  // WQWEB_CGI_ENTRY_LIST_H
