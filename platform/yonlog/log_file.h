// The log file of one logging manager, opened for appending; each line goes out in one write (or with the
// other lines of the thread's line batch), so lines from different threads never interleave.
#ifndef YONLOG_LOG_FILE_H
#define YONLOG_LOG_FILE_H

#include <cstddef>
#include <memory>
#include <string>

#include "platform/yonlog/line_batch.h"

namespace Log {

class LogLine;

class LogFile final : public LineSink {
 public:
  // Null when the file cannot be opened.
  static std::shared_ptr<LogFile> open(const std::string& path);
  // True for a name that can only name a file inside a folder: letters, digits, '_', '-' and '.', not
  // starting with '.'.
  static bool plain_name(const std::string& name);
  ~LogFile();
  // Sends every later write to the file at path, opened as open() opens it, in place of this one: the
  // descriptor number stays, so lines batched for this file before the move land in the new file. False, and
  // the file stays, when the new one cannot be opened.
  bool reopen(const std::string& path);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes "<UTC time> <severity> <logger> [<pid>:<thread>] <text>"; control characters in the text are
  // escaped so that a text cannot forge further lines.
  void write_line(const char* severity, const std::string& logger, const char* text);
  // The same with the location " (<label> at <file>:<line>)" after the text.
  void write_line(const char* severity, const std::string& logger, const char* text, const char* label,
                  const char* file, int line);
  // The same for a text, label and file that are not null and stay unchanged at their addresses while the
  // process lives (string literals).
  void write_constant(const char* severity, const std::string& logger, const char* text, const char* label,
                      const char* file, int line);

  // Writes whole lines at once, past any line batch.
  void write_through(const char* data, std::size_t size) override;

 private:
  explicit LogFile(int fd);
  // Writes the time and `rest` into the thread's line batch; false when there is no batch to take them.
  bool write_kept(const char* rest, std::size_t rest_size);
  void write_ended(LogLine& line);
  void write_whole(const LogLine& line);

  int fd_;
};

}  // namespace Log

#endif  // YONLOG_LOG_FILE_H
