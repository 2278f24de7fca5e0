// The server's traces, reported through the object model's diagnostics: category 66 for the server (level 0
// failures, start-up and shutdown steps; level 1 the start and finish of each call and the handlers' "Info"
// lines; level 2 object descriptions), category 19 for the command line.
//
// A trace is formatted only after the category's switch and level have been checked, so nothing costs
// anything while diagnostics are off. Formats are always constants of the code; texts from outside (client
// strings, exception messages, arguments) are passed as arguments, never as formats.
#ifndef ZRRPC_SERVER_DIAGNOSTICS_H
#define ZRRPC_SERVER_DIAGNOSTICS_H

#include <atomic>
#include <string>

#include "platform/zrobjmodel/ad_diagnostic.h"

class ZRObject;

namespace Kesh {
class TAVException;
}

namespace ZrRpc {

constexpr int DIAG_SERVER = 66;
constexpr int DIAG_COMMAND_LINE = 19;
constexpr const char* DIAG_SOURCE = "ZRRPC";
constexpr const char* DIAG_COMMAND_LINE_SOURCE = "zrprc";

// True when category 66 is switched on at `level`. The category's switch is read here, inline, so that a
// trace costs one load while diagnostics are off; the level is asked only while the category is on.
inline bool server_trace_enabled(int level) {
  return AdDiagnostic::m_DiagnosticFlags[DIAG_SERVER].load(std::memory_order_relaxed) != 0 &&
         AdDiagnostic::IsEnabled(DIAG_SERVER, level, 0);
}

// Reports a category-66 trace at `level`, formatted from a constant format, when that level is on.
void server_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A category-66 trace at `level` of a printf format and its arguments: the level is tested first, so the
// arguments (often texts made for the trace) are evaluated and formatted only when it is on. The format is
// checked against the arguments as printf's is.
#define ZRRPC_TRACE(level, ...)                               \
  do {                                                        \
    const int zrrpc_trace_level_ = (level);                   \
    if (::ZrRpc::server_trace_enabled(zrrpc_trace_level_)) {  \
      ::ZrRpc::server_trace(zrrpc_trace_level_, __VA_ARGS__); \
    }                                                         \
  } while (0)

void trace_request_start(const char* method, const char* text);
void trace_request_finish(const char* method, const char* text);
void trace_exception_text(const char* method, const char* text);
void trace_exception(const char* method, const Kesh::TAVException& exception);
void trace_exception_with_message(const char* method, const char* message,
                                  const Kesh::TAVException& exception);

// The "Info" line of a procedure handler at level 1: "Info: (<handler> <request text>)".
void trace_handler_info(const char* handler, const std::string& request_text);

// Texts naming an object of the object model for other traces; level 2 of category 66 adds the reference
// count.
std::string describe_object(const char* prefix, const ZRObject* object);
std::string describe_object_by_name(const char* prefix, const void* object);

// Reports the command line to category 19. The value after -sso_password is masked so that no password
// reaches a log.
void trace_arguments(int argc, const char* const* argv);

// The command line as trace_arguments reports it.
std::string traced_command_line(int argc, const char* const* argv);

}  // namespace ZrRpc

#endif
