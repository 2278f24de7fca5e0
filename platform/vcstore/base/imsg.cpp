/*
 * Turns a catalogue index or a caller's format into text and hands it to the procedure installed
 * for the message's kind. The print calls meet in imsg_vprint, which formats the whole text and
 * passes it to deliver; deliver picks the slot's procedure, the redirected output or standard
 * error. Tables, trace switches and prompt procedures sit in one process-wide state behind a
 * single mutex, while log scopes belong to a thread and need no lock. Prompts follow the same
 * pattern as messages: the procedure is copied under the lock and called after it is released.
 */
#include "platform/vcstore/base/imsg.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The process-wide state of the message layer. Procedures are copied out under the lock and called outside
// it, so a procedure may print again.
struct ImsgState {
  std::mutex mutex;
  imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
  void* user = nullptr;
  imsg_output_callback_t output = nullptr;
  imsg_prompt_proc_t prompts[IMSG_PROMPT_COUNT] = {};
  void* prompt_user = nullptr;
  std::string app_name;
  std::vector<std::string> traced;  // lower case
  bool trace_all = false;
  int verbosity = 0;
};

ImsgState& state() {
  // Never destroyed: messages may still be printed from other libraries' exit handlers.
  static ImsgState* s = new ImsgState;
  return *s;
}

struct LogScope {
  std::string name;
  int errors;
};
// Innermost scope last. Each thread has its own stack, so errors printed by other threads never
// reach these counts.
thread_local std::vector<LogScope> t_scopes;

// Tests for index -1 before the cast to a record, because the pointer is then the format itself.
// With a count of 3, indexes 0 to 2 are looked up; the answer can still be NULL for an index the
// catalogue leaves unfilled.
const char* catalogue_text(const void* catalogue, int index) {
  if (!catalogue) return nullptr;
  if (index == IMSG_NO_CATALOGUE) return static_cast<const char*>(catalogue);
  auto* cat = static_cast<const imsg_catalogue_t*>(catalogue);
  if (index < 0 || index >= cat->count || !cat->texts) return nullptr;
  return cat->texts[index];
}

const char* catalogue_name(const void* catalogue, int index) {
  // With index -1 the pointer is a format string, so no record may be read through it.
  if (!catalogue || index == IMSG_NO_CATALOGUE) return "";
  auto* cat = static_cast<const imsg_catalogue_t*>(catalogue);
  return cat->catalogue ? cat->catalogue : "";
}

// The whole formatted text, or false when the text cannot be loaded.
bool format_text(std::string& out, const void* catalogue, int index, va_list args) {
  const char* format = catalogue_text(catalogue, index);
  if (!format) return false;
  va_list measure;
  // Formatting uses up a va_list, so the measuring pass runs on a copy and leaves `args` whole for
  // the second pass.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return false;
  // One byte more than the length, for the terminator vsnprintf writes: "plain 12345\n" measures
  // 12, is formatted into 13 bytes and is then cut back to 12.
  out.assign(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return true;
}

void write_unredirected(imsg_output_callback_t output, const std::string& text) {
  if (output) {
    output(text.c_str());
    return;
  }
  // Strips a copy, as the text is const here. The string keeps its old size after stripping, but
  // fputs stops at the new terminator.
  std::string plain(text);
  imsg_strip_style_chars(&plain[0], plain.c_str());
  std::fputs(plain.c_str(), stderr);
}

// Takes the text by value, so the procedure may change it in place. `kind` indexes the table
// unchecked; imsg_vprint has checked its range.
void deliver(int kind, std::string text) {
  imsg_output_proc_t proc;
  void* user;
  imsg_output_callback_t output;
  {
    // Takes the procedure and its user value under one lock, so a table change in another thread
    // cannot pair one table's procedure with another's user value.
    std::lock_guard<std::mutex> lock(state().mutex);
    proc = state().procs[kind];
    user = state().user;
    output = state().output;
  }
  // Adds to every open scope of the thread, not just the innermost, so an outer scope's total
  // includes the errors of those nested in it. The count does not depend on where the message
  // goes; a suppressed error counts too.
  if (kind == IMSG_KIND_ERROR || kind == IMSG_KIND_ERROR_MORE)
    for (LogScope& scope : t_scopes) ++scope.errors;
  if (proc)
    proc(user, &text[0]);
  else
    write_unredirected(output, text);
}

// Changes only A to Z, whatever the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Tests the bytes in order and stops at the first mismatch, so a text that ends within a sequence
// is not read past its terminator.
bool is_style_start(const char* p) {
  return p[0] == '\001' && p[1] == '\001' && p[2] >= '0' && p[2] <= '9' &&
         ((p[3] >= 'A' && p[3] <= 'Z') || (p[3] >= 'a' && p[3] <= 'z'));
}

}  // namespace

extern "C" {

int imsg_vsprintf(char* buf, size_t size, const void* catalogue, int index, va_list args) {
  // Emptied before the look-up, so a text that cannot be loaded leaves an empty string rather than
  // old contents.
  if (buf && size > 0) buf[0] = '\0';
  const char* format = catalogue_text(catalogue, index);
  if (!format) return -1;
  // Without a buffer the call only measures, whatever size was passed.
  if (!buf) size = 0;
  return std::vsnprintf(buf, size, format, args);
}

int imsg_sprintf(char* buf, size_t size, const void* catalogue, int index, ...) {
  va_list args;
  va_start(args, index);
  int n = imsg_vsprintf(buf, size, catalogue, index, args);
  va_end(args);
  return n;
}

int imsg_vprint(int kind, const void* catalogue, int index, va_list args) {
  if (kind < 0 || kind >= IMSG_KIND_COUNT) return -1;
  std::string text;
  if (format_text(text, catalogue, index, args)) {
    deliver(kind, std::move(text));
    return 0;
  }
  // The name is cut at 64 characters, which keeps the line at 118 characters or fewer, even with
  // an 11-character index.
  char line[160];
  std::snprintf(line, sizeof line, "Message %d of catalogue \"%.64s\" cannot be loaded.\n", index,
                catalogue_name(catalogue, index));
  // Goes out under the caller's kind, so a failed error message still reaches the error slot and
  // counts in the log scopes.
  deliver(kind, line);
  return -1;
}

int imsg_print(int kind, const void* catalogue, int index, ...) {
  va_list args;
  va_start(args, index);
  int n = imsg_vprint(kind, catalogue, index, args);
  va_end(args);
  return n;
}

int imsg_print_shared(int kind, const char* user_name, const void* catalogue, int index, ...) {
  // The printing library's name would only appear in a message-id prefix, which this layer does not add.
  (void)user_name;
  va_list args;
  va_start(args, index);
  int n = imsg_vprint(kind, catalogue, index, args);
  va_end(args);
  return n;
}

void imsg_set_redirect_procs(const imsg_output_proc_t* procs, int count, void* user) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Rewrites all 11 slots; NULL for `procs` clears the table. The user value is replaced in either
  // case.
  for (int i = 0; i < IMSG_KIND_COUNT; ++i) state().procs[i] = procs && i < count ? procs[i] : nullptr;
  state().user = user;
}

void imsg_get_redirect_procs(imsg_output_proc_t* procs, int count, void** user) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Entries the caller asks for beyond slot 10 are filled with NULL.
  for (int i = 0; procs && i < count; ++i) procs[i] = i < IMSG_KIND_COUNT ? state().procs[i] : nullptr;
  if (user) *user = state().user;
}

// Installed in a slot to silence it; an empty slot would send its messages to the unredirected
// output instead.
void imsg_append_proc_suppress(void*, char*) {}

void imsg_redirect_output(int, int, imsg_output_callback_t callback, int) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().output = callback;
}

// No count is passed, so a non-NULL `procs` must hold all six entries.
void imsg_use_prompt_procs(const imsg_prompt_proc_t* procs, void* user) {
  std::lock_guard<std::mutex> lock(state().mutex);
  for (int i = 0; i < IMSG_PROMPT_COUNT; ++i) state().prompts[i] = procs ? procs[i] : nullptr;
  state().prompt_user = user;
}

int imsg_prompt(int which, const char* question, char* answer, size_t answer_size) {
  // Emptied first, so a prompt with no procedure or a bad number leaves an empty answer.
  if (answer && answer_size > 0) answer[0] = '\0';
  if (which < 0 || which >= IMSG_PROMPT_COUNT) return 1;
  imsg_prompt_proc_t proc;
  void* user;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    proc = state().prompts[which];
    user = state().prompt_user;
  }
  return proc ? proc(user, question ? question : "", answer, answer_size) : 1;
}

// Works in place because the write position never passes the read position. A full sequence drops
// four bytes; otherwise a 0x01 is dropped alone, so "\001\0011" at the end of a text leaves "1".
char* imsg_strip_style_chars(char* dest, const char* src) {
  if (!dest || !src) return dest;
  char* out = dest;
  while (*src) {
    if (is_style_start(src)) {
      src += 4;
    } else if (*src == '\001') {
      ++src;
    } else {
      *out++ = *src++;
    }
  }
  *out = '\0';
  return dest;
}

void imsg_set_app_name(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().app_name = name ? name : "";
}

// Parses into locals and takes the lock only to swap the result in. Each call replaces the
// previous list, and NULL or an empty string clears it.
void imsg_set_trace_subsys(const char* subsystems) {
  std::vector<std::string> names;
  bool all = false;
  std::string list = subsystems ? subsystems : "";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find_first_of(",; \t", pos);
    if (end == std::string::npos) end = list.size();
    // Skips the empty name between two separators: in "WQRC; vexdel" the blank after the semicolon
    // yields nothing.
    if (end > pos) {
      std::string name = lower(list.substr(pos, end - pos));
      if (name == "*" || name == "all") all = true;
      names.push_back(name);
    }
    pos = end + 1;
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  state().traced.swap(names);
  state().trace_all = all;
}

void imsg_set_trace_verbosity(int level) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().verbosity = level;
}

int imsg_get_desired_verbosity(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().verbosity;
}

int imsg_should_trace(const char* subsystem, int level) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // The level is tested before the list, so "all" does not lift the verbosity limit: at verbosity
  // 1 a level 2 trace stays off.
  if (state().verbosity < level) return 0;
  if (state().trace_all) return 1;
  if (!subsystem) return 0;
  for (const std::string& name : state().traced)
    if (strcasecmp(name.c_str(), subsystem) == 0) return 1;
  return 0;
}

int imsg_start_log(const char* name, int flags) {
  (void)flags;
  t_scopes.push_back(LogScope{name ? name : "", 0});
  return 0;
}

// Nothing is added to the outer scope here, as deliver has already counted each error in it.
int imsg_end_log(void) {
  if (t_scopes.empty()) return -1;
  int errors = t_scopes.back().errors;
  t_scopes.pop_back();
  return errors;
}

}  // extern "C"
