/*
 * Forwards each logging call, with the logger's name and a severity text, to the LogFile that
 * current_ points to. That is the manager's file until set_trace_file succeeds. Logging calls read
 * the pointer without a lock, while trace_lock_ puts changes of the trace file in order.
 */
#include "platform/yonlog/logger_group.h"

#include <mutex>
#include <vector>

#include "platform/yonlog/log_file.h"

namespace Log {

namespace {

// Trace files live as long as the process (see set_trace_file).
void keep(std::shared_ptr<LogFile> file) {
  // Both objects are never deleted, so no destructor at process exit closes a trace file that a
  // thread still writes to.
  static std::mutex* lock = new std::mutex;
  static auto* files = new std::vector<std::shared_ptr<LogFile>>;
  std::lock_guard<std::mutex> guard(*lock);
  files->push_back(std::move(file));
}

// A kept line knows its severity by the text's address: every located line of a severity names the same one.
constexpr const char* kSeverities[] = {"ERROR", "INFO ", "DEBUG"};

// The table follows the order of Level: Level::info is 1 and gives "INFO ".
const char* severity_text(LoggerGroup::Level level) { return kSeverities[static_cast<int>(level)]; }

}  // namespace

LoggerGroup::LoggerGroup(const std::string& name, std::shared_ptr<LogFile> file)
    : name_(name), file_(std::move(file)), current_(file_.get()) {}

void LoggerGroup::error(const char* text, int) { file()->write_line("ERROR", name_, text); }

void LoggerGroup::warning(const char* text, int) { file()->write_line("WARN ", name_, text); }

void LoggerGroup::info(const char* text, int) { file()->write_line("INFO ", name_, text); }

void LoggerGroup::error(const char* text, const char* file_path, const char* label, int line) {
  file()->write_line(severity_text(Level::error), name_, text, label, file_path, line);
}

void LoggerGroup::info(const char* text, const char* file_path, const char* label, int line) {
  file()->write_line(severity_text(Level::info), name_, text, label, file_path, line);
}

void LoggerGroup::debug(const char* text, const char* file_path, const char* label, int line) {
  file()->write_line(severity_text(Level::debug), name_, text, label, file_path, line);
}

void LoggerGroup::write_constant(Level level, const char* text, const char* file_path, const char* label,
                                 int line) {
  file()->write_constant(severity_text(level), name_, text, label, file_path, line);
}

bool LoggerGroup::set_trace_file(const char* name, const char* extension, const char* directory) {
  if (name == nullptr || directory == nullptr || *directory == '\0') {
    return false;
  }
  const std::string file_name = std::string(name) + (extension != nullptr ? extension : "");
  // The joined name is checked, so "a" with the extension "/b" is refused.
  if (!LogFile::plain_name(file_name)) {
    return false;
  }
  const std::string path = std::string(directory) + "/" + file_name;
  std::lock_guard<std::mutex> guard(trace_lock_);
  // The LogFile object stays the same, so current_ needs no change.
  if (trace_ != nullptr) {
    return trace_->reopen(path);
  }
  std::shared_ptr<LogFile> opened = LogFile::open(path);
  if (!opened) {
    return false;
  }
  trace_ = opened.get();
  // The release store pairs with the acquire load in file(): a thread that sees the new pointer
  // also sees the finished LogFile.
  current_.store(trace_, std::memory_order_release);
  keep(std::move(opened));
  return true;
}

}  // namespace Log
