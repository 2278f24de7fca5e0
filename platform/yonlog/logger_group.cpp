#include "platform/yonlog/logger_group.h"

#include "platform/yonlog/log_file.h"

namespace Log {

LoggerGroup::LoggerGroup(const std::string& name, std::shared_ptr<LogFile> file)
    : name_(name), file_(std::move(file)) {}

void LoggerGroup::error(const char* text, int) { file_->write_line("ERROR", name_, text); }

void LoggerGroup::warning(const char* text, int) { file_->write_line("WARN ", name_, text); }

void LoggerGroup::info(const char* text, int) { file_->write_line("INFO ", name_, text); }

void LoggerGroup::error(const char* text, const char* file, const char* label, int line) {
  file_->write_line("ERROR", name_, text, label, file, line);
}

void LoggerGroup::info(const char* text, const char* file, const char* label, int line) {
  file_->write_line("INFO ", name_, text, label, file, line);
}

void LoggerGroup::debug(const char* text, const char* file, const char* label, int line) {
  file_->write_line("DEBUG", name_, text, label, file, line);
}

}  // namespace Log
