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

}  // namespace TavRpc

#endif
