/*
 * Writes tab-separated log lines to the imsg trace output. Two gates apply: log_enabled compares a
 * level with the imsg settings, and emit drops everything unless log_start has run and log_stop
 * has not. The log_message and log_level functions pass both gates, while the start, stop and
 * log_leaving lines meet only the second. A Log object brackets a scope with an entering line and
 * a leaving line that gives the elapsed time.
 */
#include "applets/webcm/wqweb/lib/log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "platform/vcstore/base/imsg.h"

namespace {

constexpr size_t k_text_size = 500;
const char k_subsystem[] = "wqw_lib";

int g_live = 0;
bool g_started = false;

const char* type_label(int type) {
  switch (type) {
    case LOG_WARNING: return "Warning";
    case LOG_ERROR: return "Error";
    default: return "Info";
  }
}

// Severer types get lower levels, so they survive a lower verbosity: at 2, errors and warnings can
// pass while the rest, at 3, cannot.
int type_level(int type) {
  switch (type) {
    case LOG_ERROR: return 1;
    case LOG_WARNING: return 2;
    default: return 3;
  }
}

void emit(int type, int line, const char* file, const char* text) {
  if (!g_started) {
    return;
  }
  char out[k_text_size];
  // The width 7 is the length of "Warning", so the texts line up after shorter labels.
  wqw_format_bounded(out, sizeof out, "%-7s\t%s\t%s,%d\n", type_label(type), text, file, line);
  // The line goes as an argument, never as the format: a "%" in a logged text stays a "%".
  imsg_print(IMSG_KIND_TRACE, "%s", IMSG_NO_CATALOGUE, out);
}

void emit_v(int type, int line, const char* file, const char* format, va_list args) {
  char text[k_text_size];
  wqw_vformat_bounded(text, sizeof text, format, args);
  emit(type, line, file, text);
}

void emit_leaving(const char* name, int64_t start, int64_t end) {
  char text[k_text_size];
  // Clock values are milliseconds, so a difference of 1500 prints as 1.500000 seconds.
  wqw_format_bounded(text, sizeof text, "leaving %s total time = %f seconds", name,
                     static_cast<double>(end - start) / 1000.0);
  emit(LOG_INFO, __LINE__, __FILE__, text);
}

// asctime's text of the current local time, without its line end.
void local_time_text(char (&buf)[64]) {
  const time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char scratch[64];
  if (asctime_r(&local, scratch) == nullptr) {
    buf[0] = '\0';
    return;
  }
  // The log line adds its own fields after this text, so a line end kept here would split it.
  // Without one, strcspn gives the terminator's index and nothing changes.
  scratch[std::strcspn(scratch, "\n")] = '\0';
  wqw_copy_bounded(buf, sizeof buf, scratch);
}

}  // namespace

Log::Log(const char* name, const char* format, ...) : start_(0), end_(0) {
  // Counted whether or not logging is enabled, to match the unconditional decrement in the
  // destructor.
  ++g_live;
  wqw_copy_bounded(name_, sizeof name_, name != nullptr ? name : "");
  if (log_enabled(1)) {
    // Starts empty so that a null format still gives "entering name()".
    char text[k_text_size] = "";
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      wqw_vformat_bounded(text, sizeof text, format, args);
      va_end(args);
    }
    char line[k_text_size];
    wqw_format_bounded(line, sizeof line, "entering %s(%s)", name_, text);
    emit(LOG_INFO, __LINE__, __FILE__, line);
    // Taken after the entering line is out, so the time spent writing it is not part of the total.
    start_ = log_clock();
  }
}

Log::~Log() {
  if (log_enabled(1)) {
    end_ = log_clock();
    emit_leaving(name_, start_, end_);
  }
  --g_live;
}

int Log::count() { return g_live; }

// Milliseconds from a monotonic clock, so changes to the wall clock do not distort durations. The
// remainder is cut off: 2 s and 345678901 ns give 2345. Only differences between two readings mean
// anything.
int64_t log_clock() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// For timing without a Log object; start must be an earlier log_clock reading.
void log_leaving(const char* name, int64_t start) { emit_leaving(name, start, log_clock()); }

namespace {

// The level is tested before formatting, so a disabled message costs no formatting work.
void log_at(int level, int type, int line, const char* file, const char* format, va_list args) {
  if (log_enabled(level)) {
    emit_v(type, line, file, format, args);
  }
}

}  // namespace

// The type decides both label and level here; in the log_level functions below it sets only the
// label, and the level is fixed by the function.
void log_message(int type, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_at(type_level(type), type, line, file, format, args);
  va_end(args);
}

void log_level1(int type, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_at(1, type, line, file, format, args);
  va_end(args);
}

void log_level2(int type, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_at(2, type, line, file, format, args);
  va_end(args);
}

void log_level3(int type, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_at(3, type, line, file, format, args);
  va_end(args);
}

void log_start(int line, const char* file) {
  if (g_started) {
    return;
  }
  // Must be set before the line below is emitted, or emit would drop it. Repeated calls return
  // above and print nothing.
  g_started = true;
  char now[64];
  local_time_text(now);
  char text[k_text_size];
  wqw_format_bounded(text, sizeof text, "Logging started : %s", now);
  emit(LOG_INFO, line, file, text);
}

void log_stop(int line, const char* file) {
  char now[64];
  local_time_text(now);
  char text[k_text_size];
  wqw_format_bounded(text, sizeof text, "Logging stopped : %s", now);
  emit(LOG_INFO, line, file, text);
  // Cleared last so that the closing line still gets through; a stop without a start prints
  // nothing.
  g_started = false;
}

// Both the general verbosity and the trace setting of this subsystem must admit the level. Whether
// logging was started is not looked at here.
bool log_enabled(int level) {
  return imsg_get_desired_verbosity() >= level && imsg_should_trace(k_subsystem, level) != 0;
}
