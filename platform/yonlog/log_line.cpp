#include "platform/yonlog/log_line.h"

#include "platform/yonlog/yl_escape.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace Log {

namespace {

// " [<pid>:<thread>] ", asked of the system once per thread (and again in the child after a fork): a line is
// written for every call a server serves, and two system calls per line would be half its cost.
struct LineIds {
  char text[64];
  std::size_t size;  // 0 until known
};

// The library is linked, never loaded later, so its per-thread data can sit in the static block that every
// thread gets at its start and be reached without a look-up call on every line. Such data is plain and zero
// when a thread starts: an initialiser of its own would bring the look-up call back, to run it.
__attribute__((tls_model("initial-exec"))) thread_local LineIds t_ids;

void forget_ids() { t_ids.size = 0; }

const LineIds& line_ids() {
  static const int registered = pthread_atfork(nullptr, nullptr, forget_ids);
  (void)registered;
  if (t_ids.size == 0) {
    const int n = std::snprintf(t_ids.text, sizeof t_ids.text, " [%d:%ld] ", static_cast<int>(::getpid()),
                                static_cast<long>(::syscall(SYS_gettid)));
    t_ids.size = static_cast<std::size_t>(n);
  }
  return t_ids;
}

// "YYYY-MM-DDTHH:MM:SS." of the second last seen by this thread; the calendar is worked out only when the
// second changes.
struct SecondText {
  time_t second;
  char text[48];
  std::size_t size;  // 0 until a second is known
};

__attribute__((tls_model("initial-exec"))) thread_local SecondText t_second;

// "000Z" to "999Z": the end of every line's time, copied whole instead of worked out digit by digit.
struct MillisecondTexts {
  char text[1000][4];
  constexpr MillisecondTexts() : text() {
    for (int ms = 0; ms < 1000; ++ms) {
      text[ms][0] = static_cast<char>('0' + ms / 100);
      text[ms][1] = static_cast<char>('0' + ms / 10 % 10);
      text[ms][2] = static_cast<char>('0' + ms % 10);
      text[ms][3] = 'Z';
    }
  }
};

constexpr MillisecondTexts kMilliseconds;

}  // namespace

std::size_t LogLine::write_time(char* out) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (now.tv_sec != t_second.second || t_second.size == 0) {
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    const int n =
        std::snprintf(t_second.text, sizeof t_second.text, "%04d-%02d-%02dT%02d:%02d:%02d.",
                      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    t_second.size = static_cast<std::size_t>(n);
    t_second.second = now.tv_sec;
  }
  // The whole buffer, a fixed size that compiles to a few moves; what lies past the text is written over.
  std::memcpy(out, t_second.text, sizeof t_second.text);
  std::memcpy(out + t_second.size, kMilliseconds.text[now.tv_usec / 1000], 4);
  return t_second.size + 4;
}

namespace {

// The decimal digits of n, as "%d" writes them, ending at `end`; returns where they start.
char* format_int(int n, char* end) {
  unsigned int magnitude = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) {
    *--p = '-';
  }
  return p;
}

}  // namespace

LogLine::LogLine() { size_ = write_time(local_); }

LogLine::LogLine(const char* severity, const std::string& logger) : LogLine() { add_head(severity, logger); }

void LogLine::add_head(const char* severity, const std::string& logger) {
  append(" ", 1);
  append(severity, std::strlen(severity));
  append(" ", 1);
  append(logger.data(), logger.size());
  const LineIds& ids = line_ids();
  append(ids.text, ids.size);
}

void LogLine::add_text(const char* text) { append_escaped(text != nullptr ? text : ""); }

void LogLine::add_location(const char* label, const char* file, int line) {
  append(" (", 2);
  append_escaped(label != nullptr ? label : "");
  append(" at ", 4);
  append_escaped(file != nullptr ? file : "");
  char digits[16];
  char* end = digits + sizeof digits;
  char* start = format_int(line, end - 1);
  *(end - 1) = ')';
  *--start = ':';
  append(start, static_cast<std::size_t>(end - start));
}

void LogLine::end() { append("\n", 1); }

void LogLine::append_escaped(const char* text) {
  for_each_escaped_piece(text, [this](const char* data, std::size_t size) { append(data, size); });
}

void LogLine::grow(std::size_t more) {
  std::string bigger(2 * (size_ + more), '\0');
  std::memcpy(&bigger[0], data_, size_);
  heap_.swap(bigger);
  data_ = &heap_[0];
  capacity_ = heap_.size();
}

}  // namespace Log
