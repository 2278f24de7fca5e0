// A named logger: writes one line per call into its manager's log file, or into a trace file of its own.
#ifndef YONLOG_LOGGER_GROUP_H
#define YONLOG_LOGGER_GROUP_H

#include <atomic>
#include <memory>
#include <mutex>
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

  // A located line whose text, file and label are not null and stay unchanged at their addresses for the life
  // of the process (string literals), at one of the three severities above: such a line, written before from
  // the same site, is recognised by the addresses alone.
  enum class Level { error, info, debug };
  void write_constant(Level level, const char* text, const char* file, const char* label, int line);

  // Sends every later line of this logger to "<directory>/<name><extension>" instead of the manager's log
  // file. The name and extension must together be a plain file name (letters, digits, '_', '-', '.', not
  // starting with '.'); false, and the logger keeps its file, when they are not or the file cannot be opened.
  // A logger holds at most one trace file of its own: a later call moves that file to the new name in place
  // (LogFile::reopen), so a logger moved at every login keeps one descriptor. The trace file stays alive for
  // the life of the process: another thread's line batch may still hold lines for it.
  bool set_trace_file(const char* name, const char* extension, const char* directory);

 private:
  LogFile* file() const { return current_.load(std::memory_order_acquire); }

  std::string name_;
  std::shared_ptr<LogFile> file_;
  std::atomic<LogFile*> current_;
  std::mutex trace_lock_;
  LogFile* trace_ = nullptr;  // guarded by trace_lock_; kept alive by the process-wide list of trace files
};

}  // namespace Log

#endif  // YONLOG_LOGGER_GROUP_H
