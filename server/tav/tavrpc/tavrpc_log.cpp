/*
 * Drops or delivers log lines according to one process-wide switch, and turns each format and its
 * arguments into the text the logger gets. The variadic entry points only open the argument list
 * and meet in write_line, while tavrpc_log_text hands a constant text straight to the logger and
 * sends any other through log_line. Lines logged before set_logger_on() are lost, not kept for
 * later.
 */
#include "server/tav/tavrpc/tavrpc_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/pellutil/log_adaptor.h"

namespace TavRpc {

namespace {

// A thread that reads true also sees what the starting thread wrote before switching it on.
std::atomic<bool> g_logger_on{false};

constexpr std::size_t kTextBuffer = kLogTextBuffer;

// Uses up `args`, at most once; the caller opens and closes the list.
void write_line(Log::LoggerGroup* logger, Severity severity, const char* file, const char* label, int line,
                const char* format, va_list args) {
  if (!g_logger_on.load() || logger == nullptr) {
    return;
  }
  // Most lines are a fixed text given through "%s": such a text is handed on as it is, unless it is longer
  // than the buffer that formatting would cut it to.
  char formatted[kTextBuffer];
  const char* text;
  if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
    text = va_arg(args, const char*);
    if (text == nullptr) {
      text = "(null)";  // what formatting writes for it
    } else if (strnlen(text, kTextBuffer) == kTextBuffer) {
      // A text of 2049 bytes is cut to 2047 plus the terminator; one of exactly 2047 is not
      // copied.
      std::memcpy(formatted, text, kTextBuffer - 1);
      formatted[kTextBuffer - 1] = '\0';
      text = formatted;
    }
  } else {
    vsnprintf(formatted, sizeof formatted, format, args);
    text = formatted;
  }
  switch (severity) {
    case Severity::error: logger->error(text, file, label, line); break;
    case Severity::info: logger->info(text, file, label, line); break;
    case Severity::debug: logger->debug(text, file, label, line); break;
  }
}

}  // namespace

bool logger_on() { return g_logger_on.load(); }

void set_logger_on() { g_logger_on = true; }

void log_line(Log::LoggerGroup* logger, Severity severity, const char* file, const char* label, int line,
              const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(logger, severity, file, label, line, format, args);
  va_end(args);
}

void tavrpc_log_text(Severity severity, const char* label, int line, const char* text, bool constant) {
  Log::LoggerGroup* const logger = Log::LogAdaptor::logger_tavrpc;
  // Repeated from write_line because the constant path below does not pass through it.
  if (!g_logger_on.load() || logger == nullptr) {
    return;
  }
  if (constant) {
    static_assert(static_cast<int>(Severity::error) == static_cast<int>(Log::LoggerGroup::Level::error) &&
                      static_cast<int>(Severity::info) == static_cast<int>(Log::LoggerGroup::Level::info) &&
                      static_cast<int>(Severity::debug) == static_cast<int>(Log::LoggerGroup::Level::debug),
                  "the severities name the logger's levels");
    logger->write_constant(static_cast<Log::LoggerGroup::Level>(severity), text, "tavrpc", label, line);
    return;
  }
  // Given as an argument, not as the format, so a percent sign in the text stays literal.
  log_line(logger, severity, "tavrpc", label, line, "%s", text);
}

void tavrpc_log(Severity severity, const char* label, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(Log::LogAdaptor::logger_tavrpc, severity, "tavrpc", label, line, format, args);
  va_end(args);
}

}  // namespace TavRpc
