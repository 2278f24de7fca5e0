// One line of a log file, built in place:
//   "<UTC time> <severity> <logger> [<pid>:<thread>] <text><location>\n"
// with control characters of the text and the location escaped. The line is built in a buffer inside the
// object, so a line of the usual length costs no allocation (a longer one moves to the heap); the time of day
// is formatted once a second and the ids once a thread, so a line costs no time-zone, locale or system work
// beyond reading the clock.
#ifndef YONLOG_LOG_LINE_H
#define YONLOG_LOG_LINE_H

#include <cstddef>
#include <cstring>
#include <string>

namespace Log {

class LogLine {
 public:
  // Starts the line with the time, the severity (five characters), the logger's name and the ids.
  LogLine(const char* severity, const std::string& logger);
  // Starts the line with the time alone.
  LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  // " <severity> <logger> [<pid>:<thread>] ", what the first constructor writes after the time.
  void add_head(const char* severity, const std::string& logger);
  // Text already in its logged form.
  void add(const char* data, std::size_t size) { append(data, size); }

  // The text, escaped; null is the empty text.
  void add_text(const char* text);
  // " (<label> at <file>:<line>)", escaped; a null label or file is empty.
  void add_location(const char* label, const char* file, int line);
  // Ends the line with its line feed.
  void end();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Writes the time a line starts with, "<date>T<time>.<milliseconds>Z", into `out`, which has room for
  // kTimeRoom bytes; returns its length.
  static constexpr std::size_t kTimeRoom = 64;
  static std::size_t write_time(char* out);

 private:
  void append(const char* data, std::size_t size) {
    if (size_ + size > capacity_) {
      grow(size);
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
  }
  void grow(std::size_t more);
  void append_escaped(const char* text);

  char local_[1024];
  std::string heap_;
  char* data_ = local_;
  std::size_t size_ = 0;
  std::size_t capacity_ = sizeof local_;
};

}  // namespace Log

#endif  // YONLOG_LOG_LINE_H
