// The timing log: message lines and the time spent in named scopes, printed through the message layer's trace
// output. Levels are those of the subsystem "wqw_lib" in the message layer. Nothing is emitted before
// log_start or after log_stop. Lines read "<type>\t<text>\t<file>,<line>\n" (type padded to 7 columns), at
// most 499 bytes.
//
// Times are taken from a monotonic clock in milliseconds (log_clock) and reported in seconds.
#ifndef WQWEB_LOG_H
#define WQWEB_LOG_H

#include <cstdint>

enum log_type { LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2 };

// A timed scope: "entering <name>(<text>)" when made and "leaving <name> total time = <s> seconds" when it
// goes, both at level 1.
class Log {
 public:
  Log(const char* name, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));
  virtual ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Live Log objects in the process.
  static int count();

 private:
  char name_[500];
  int64_t start_;
  int64_t end_;
};

// The monotonic clock reading, in milliseconds, that log_leaving takes as its start.
int64_t log_clock();
// "leaving <name> total time = <s> seconds" for the time since start, without a level test.
void log_leaving(const char* name, int64_t start);
// A line of that type at the type's level (Error 1, Warning 2, Info 3) or at a fixed level.
void log_message(int type, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_level1(int type, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_level2(int type, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_level3(int type, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_start(int line, const char* file);
void log_stop(int line, const char* file);
bool log_enabled(int level);

#endif  // WQWEB_LOG_H
