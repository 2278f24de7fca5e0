// A named logger: writes one line per call into its manager's log file.
#ifndef YONLOG_LOGGER_GROUP_H
#define YONLOG_LOGGER_GROUP_H

#include <memory>
#include <string>

namespace Log {

class LogFile;

class LoggerGroup {
 public:
  LoggerGroup(const std::string& name, std::shared_ptr<LogFile> file);

  // The three message-only operations, most severe first; flags is reserved and 0.
  void error(const char* text, int flags);
  void warning(const char* text, int flags);
  void info(const char* text, int flags);

  // The three located operations, most severe first: the text with the source location it was written
  // from (file path, module and function label, line).
  void error(const char* text, const char* file, const char* label, int line);
  void info(const char* text, const char* file, const char* label, int line);
  void debug(const char* text, const char* file, const char* label, int line);

 private:
  std::string name_;
  std::shared_ptr<LogFile> file_;
};

}  // namespace Log

#endif  // YONLOG_LOGGER_GROUP_H
