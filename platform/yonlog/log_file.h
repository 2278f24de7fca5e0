// The log file of one logging manager, opened for appending; each line goes out in one write, so lines from
// different threads never interleave.
#ifndef YONLOG_LOG_FILE_H
#define YONLOG_LOG_FILE_H

#include <memory>
#include <string>

namespace Log {

class LogFile {
 public:
  // Null when the file cannot be opened.
  static std::shared_ptr<LogFile> open(const std::string& path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes "<UTC time> <severity> <logger> [<pid>:<thread>] <text><location>"; control characters in the text
  // are escaped so that a text cannot forge further lines.
  void write_line(const char* severity, const std::string& logger, const char* text,
                  const std::string& location);

 private:
  explicit LogFile(int fd);

  int fd_;
};

}  // namespace Log

#endif  // YONLOG_LOG_FILE_H
