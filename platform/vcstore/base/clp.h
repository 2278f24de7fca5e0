// clp: command-line parsing. A handle walks the arguments of a vector or of a text split like a command
// line: blanks and tabs separate arguments, and a part in double quotes belongs to its argument whatever it
// holds (the quotes are removed; "" gives an empty argument).
#ifndef VCSTORE_CLP_H
#define VCSTORE_CLP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clp_hdl_s* clp_hdl_t;

// `options` is the caller's option table; no caller declares options, and every argument is handed back as
// it is. Both answer 0 and the handle, 1072 for a text with an unclosed quotation mark, 1062 out of memory.
int clp_create_hdl_using_string(const char* text, const void* options, clp_hdl_t* hdl);
int clp_create_hdl_using_argv(int argc, const char* const* argv, const void* options, clp_hdl_t* hdl);
// The next argument (valid until the handle goes): 1, or 0 when none remains.
int clp_get_next_arg(clp_hdl_t hdl, const char** arg);
void clp_destroy_hdl(clp_hdl_t hdl);

// 1 when `text` matches `pattern`: a pattern "ab[cde]" accepts "ab" followed by any leading part of "cde"
// ("ab", "abc", "abcd", "abcde"); a pattern without brackets accepts exactly itself.
int clp_match(const char* pattern, const char* text);

#ifdef __cplusplus
}
#endif

#endif
