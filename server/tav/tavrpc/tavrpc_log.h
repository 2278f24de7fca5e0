// The log lines of wqrpc: every line goes to one of the loggers of Log::LogAdaptor ("TavRpc" for the
// framework, "WqRpc" for the program) with its text, source file, module-and-function label and line number,
// at one of three severities. While the logger is off (-no_yl_logger, or before its initialisation has
// succeeded) every line of the process is skipped, so no line can reach a logger that does not exist.
#ifndef TAVRPC_TAVRPC_LOG_H
#define TAVRPC_TAVRPC_LOG_H

namespace Log {
class LoggerGroup;
}

namespace TavRpc {

enum class Severity { error, info, debug };

// Set by start-up once the logger has been initialised; never cleared.
bool logger_on();
void set_logger_on();

// Formats the line (printf) and writes it to `logger` when the logger is on.
void log_line(Log::LoggerGroup* logger, Severity severity, const char* file, const char* label, int line,
              const char* format, ...) __attribute__((format(printf, 6, 7)));

// A line of the framework: logger "TavRpc", source file "tavrpc".
void tavrpc_log(Severity severity, const char* label, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A formatted text is cut to one byte less than this.
constexpr unsigned kLogTextBuffer = 2048;

// A line of the framework whose text is one string, "%s"; `constant` says that the text and label are string
// literals (unchanged at their addresses while the process lives) and the text is shorter than the cut.
void tavrpc_log_text(Severity severity, const char* label, int line, const char* text, bool constant);

// Most framework lines are a string literal through "%s" with a constant label. Such a line is told apart
// here, where the compiler still sees the literals, so that the logger can know it by its addresses instead
// of comparing its texts every time (an optimised build only; elsewhere every line takes the general path).
// A text whose first character the compiler can fold lies in read-only data with a known initialiser.
inline void tavrpc_log(Severity severity, const char* label, int line, const char* format, const char* text) {
  if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
    tavrpc_log_text(severity, label, line, text,
                    __builtin_constant_p(label[0]) && __builtin_constant_p(text[0]) &&
                        __builtin_constant_p(__builtin_strlen(text) < kLogTextBuffer) &&
                        __builtin_strlen(text) < kLogTextBuffer);
  } else {
    void (*const formatted)(Severity, const char*, int, const char*, ...) = tavrpc_log;
    formatted(severity, label, line, format, text);
  }
}

}  // namespace TavRpc

#endif
