/*
 * Turns a text or an argument vector into a handle that owns copies of the arguments and a
 * position, from which clp_get_next_arg() hands them out one by one in order. Both ways of making
 * a handle clear the caller's handle before they build a new one, so a failure after that point
 * leaves it null. clp_match() uses no handle and compares a single word with a pattern.
 */
#include "platform/vcstore/base/clp.h"

#include "platform/vcstore/base/tbs_status.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

struct clp_hdl_s {
  std::vector<std::string> args;
  size_t next = 0;
};

namespace {

// Splits a command-line text; false for an unclosed quotation mark.
bool split(const char* text, std::vector<std::string>& out) {
  const char* p = text ? text : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return true;
    std::string arg;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      // A quotation mark only switches the state and is not copied, so it may stand inside an
      // argument: x"y z"w becomes the one argument "xy zw".
      if (*p == '"')
        quoted = !quoted;
      else
        arg += *p;
      ++p;
    }
    if (quoted) return false;
    // Reached also when nothing was collected, which is how an empty pair of quotes gives an empty
    // argument.
    out.push_back(arg);
  }
}

}  // namespace

extern "C" {

int clp_create_hdl_using_string(const char* text, const void* options, clp_hdl_t* hdl) {
  (void)options;
  if (!hdl) return TBS_ST_INVALID;
  *hdl = nullptr;
  try {
    auto* h = new clp_hdl_s;
    if (!split(text, h->args)) {
      delete h;
      return TBS_ST_INVALID;
    }
    *hdl = h;
    return 0;
  } catch (const std::bad_alloc&) {
    return TBS_ST_OUT_OF_MEMORY;
  }
}

int clp_create_hdl_using_argv(int argc, const char* const* argv, const void* options, clp_hdl_t* hdl) {
  (void)options;
  if (!hdl || argc < 0 || (argc > 0 && !argv)) return TBS_ST_INVALID;
  *hdl = nullptr;
  try {
    auto* h = new clp_hdl_s;
    for (int i = 0; i < argc; ++i) h->args.push_back(argv[i] ? argv[i] : "");
    *hdl = h;
    return 0;
  } catch (const std::bad_alloc&) {
    return TBS_ST_OUT_OF_MEMORY;
  }
}

int clp_get_next_arg(clp_hdl_t hdl, const char** arg) {
  if (!hdl || hdl->next >= hdl->args.size()) return 0;
  // The pointer leads into the handle's own string; args does not change once the handle is made,
  // so earlier pointers hold until it is destroyed.
  if (arg) *arg = hdl->args[hdl->next].c_str();
  ++hdl->next;
  return 1;
}

void clp_destroy_hdl(clp_hdl_t hdl) { delete hdl; }

int clp_match(const char* pattern, const char* text) {
  if (!pattern || !text) return 0;
  const char* open = std::strchr(pattern, '[');
  const char* close = open ? std::strchr(open, ']') : nullptr;
  if (!open || !close) return std::strcmp(pattern, text) == 0 ? 1 : 0;
  size_t head = static_cast<size_t>(open - pattern);
  // Equality over head characters also proves that text is at least that long, so text + head
  // stays within it.
  if (std::strncmp(pattern, text, head) != 0) return 0;
  const char* rest = text + head;
  size_t tail = static_cast<size_t>(close - open - 1);
  size_t n = std::strlen(rest);
  // For "-gra[phical]" the tail is 7 long. "-graph" leaves "ph", 2 characters that begin the tail,
  // and matches; "-graphicalx" leaves 8 and fails on length alone. An empty rest matches.
  return n <= tail && std::strncmp(open + 1, rest, n) == 0 ? 1 : 0;
}

}  // extern "C"
