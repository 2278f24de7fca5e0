#include "platform/yonlog/logger_group.h"

#include "platform/yonlog/log_file.h"

namespace Log {

LoggerGroup::LoggerGroup(const std::string& name, std::shared_ptr<LogFile> file)
    : name_(name), file_(std::move(file)) {}

void LoggerGroup::error(const char* text, int) { write("ERROR", text, std::string()); }

void LoggerGroup::warning(const char* text, int) { write("WARN ", text, std::string()); }

void LoggerGroup::info(const char* text, int) { write("INFO ", text, std::string()); }

void LoggerGroup::error(const char* text, const char* file, const char* label, int line) {
  write_located("ERROR", text, file, label, line);
}

void LoggerGroup::info(const char* text, const char* file, const char* label, int line) {
  write_located("INFO ", text, file, label, line);
}

void LoggerGroup::debug(const char* text, const char* file, const char* label, int line) {
  write_located("DEBUG", text, file, label, line);
}

void LoggerGroup::write_located(const char* severity, const char* text, const char* file, const char* label,
                                int line) {
  std::string location = " (";
  location += label != nullptr ? label : "";
  location += " at ";
  location += file != nullptr ? file : "";
  location += ":" + std::to_string(line) + ")";
  write(severity, text, location);
}

void LoggerGroup::write(const char* severity, const char* text, const std::string& location) {
  file_->write_line(severity, name_, text, location);
}

}  // namespace Log
