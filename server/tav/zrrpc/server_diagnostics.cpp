/*
 * Builds the server's trace texts and hands them to AdDiagnostic when their category and level are
 * on. The request, exception and handler routines all end in server_trace, which checks the level
 * and formats through vformat; the object descriptions only return text for a caller's own trace.
 * The command line takes a separate path, with its own category and with the password masked
 * before the text is made.
 */
#include "server/tav/zrrpc/server_diagnostics.h"

#include "platform/zrobjmodel/ad_diagnostic.h"
#include "platform/zrobjmodel/zr_object.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr const char* kMaskedValue = "********";

// Formats in two passes: the first vsnprintf writes nothing and only measures, the second fills a
// buffer with one more byte for the terminator, so a 6-character result gets 7 bytes. The first
// pass uses up args, hence the copy. A format error gives an empty string.
std::string vformat(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int needed = vsnprintf(nullptr, 0, format, args);
  if (needed < 0) {
    va_end(again);
    return std::string();
  }
  std::vector<char> text(static_cast<size_t>(needed) + 1);
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data(), static_cast<size_t>(needed));
}

}  // namespace

void server_trace(int level, const char* format, ...) {
  if (!server_trace_enabled(level)) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  AdDiagnostic::Report(DIAG_SOURCE, text.c_str());
}

void trace_request_start(const char* method, const char* text) {
  server_trace(1, "%s %s (%s)", "Start", method, text);
}

void trace_request_finish(const char* method, const char* text) {
  server_trace(1, "%s %s (%s)", "Finish", method, text);
}

void trace_exception_text(const char* method, const char* text) {
  server_trace(0, "Exception: %s(%s)", method, text);
}

void trace_exception(const char* method, const Kesh::TAVException& exception) {
  // The macro tests the level before utf8_text converts the message, and the converted temporary
  // lives until the trace call has returned.
  ZRRPC_TRACE(0, "Exception: (method:%s :: reason_code:%d :: message:%s)", method,
              static_cast<int>(exception.tav_reason_code()), utf8_text(exception.msg()).c_str());
}

void trace_exception_with_message(const char* method, const char* message,
                                  const Kesh::TAVException& exception) {
  ZRRPC_TRACE(0, "Exception: (method:%s :: msg:%s :: reason_code:%d :: exception_message:%s)", method,
              message, static_cast<int>(exception.tav_reason_code()), utf8_text(exception.msg()).c_str());
}

void trace_handler_info(const char* handler, const std::string& request_text) {
  server_trace(1, "Info: (%s %s)", handler, request_text.c_str());
}

std::string describe_object(const char* prefix, const ZRObject* object) {
  std::string address = AdDiagnostic::To_Obj(object);
  char count[32];
  if (AdDiagnostic::IsEnabled(DIAG_SERVER, 2, 0)) {
    // A null object has no count to read and is shown with 0.
    snprintf(count, sizeof count, "%ld", object != nullptr ? object->GetRefCount() : 0L);
    return std::string(prefix) + "(" + address + ":" + count + "ZR)";
  }
  return std::string(prefix) + "(" + address + ")";
}

// A void pointer gives no access to a count, so level 2 adds only ":ZR" here.
std::string describe_object_by_name(const char* prefix, const void* object) {
  std::string address = AdDiagnostic::To_Obj(object);
  if (AdDiagnostic::IsEnabled(DIAG_SERVER, 2, 0)) {
    return std::string(prefix) + "(" + address + ":ZR)";
  }
  return std::string(prefix) + "(" + address + ")";
}

std::string traced_command_line(int argc, const char* const* argv) {
  // The arguments are already in the process's multibyte form, which is what the diagnostics take.
  std::vector<const char*> shown(argv, argv + (argc > 0 ? argc : 0));
  for (int i = 0; i + 1 < argc; ++i) {
    if (argv[i] != nullptr && strcmp(argv[i], "-sso_password") == 0) {
      // Only the copied pointer is replaced; argv keeps the real value. The extra step of i stops
      // a password spelled like the option from being taken for another option.
      shown[i + 1] = kMaskedValue;
      ++i;
    }
  }
  return AdDiagnostic::To_Str(static_cast<int>(shown.size()), shown.data(), 1);
}

void trace_arguments(int argc, const char* const* argv) {
  if (AdDiagnostic::m_DiagnosticFlags[DIAG_COMMAND_LINE] == 0 ||
      !AdDiagnostic::IsEnabled(DIAG_COMMAND_LINE)) {
    return;
  }
  AdDiagnostic::Report(DIAG_COMMAND_LINE_SOURCE, traced_command_line(argc, argv).c_str());
}

}  // namespace ZrRpc
