/*
 * Turns trace calls into finished lines and sends them to a callback or to a log file. A scope's
 * text is first cut to a fixed buffer, then write_line adds the class and method labels, plus date
 * and subsystem for the file, and write_to_trace_file delivers the result. The static members hold
 * the level, the file name, the descriptor and the callback shared by every scope.
 * setup_trace_file has to run before file lines can be written, because without a name no file is
 * opened and the lines are dropped.
 */
#include "applets/webcm/wqweb/lib/wqw_trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_paths.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/unix_nt.h"

namespace {

// Includes the terminating NUL, so 2047 bytes of text remain.
constexpr size_t k_text_size = 2048;
// What a scope made without method name writes as its method label.
const char k_no_method[] = "";

}  // namespace

const char* const WQW_Trace::WQRC = "WQRC";

char WQW_Trace::trace_username[1024] = "";
char WQW_Trace::trace_subsys[1024] = "";
char WQW_Trace::trace_file[1024] = "";
bool WQW_Trace::tracing_on = false;
int WQW_Trace::trace_level = 0;
int WQW_Trace::trace_session_id = 0;
int WQW_Trace::trace_pid = 0;
int WQW_Trace::trace_fd = -1;
WQW_Trace::trace_callback_t WQW_Trace::trace_callback = nullptr;

WQW_Trace::WQW_Trace(const char* subsystem, const char* class_name, const char* method_name)
    : subsystem_(subsystem), class_name_(class_name), method_name_(method_name) {
  if (shouldTraceEntryExit()) {
    traceEntry();
  }
}

WQW_Trace::WQW_Trace(const char* subsystem, const char* class_name)
    : subsystem_(subsystem), class_name_(class_name), method_name_(nullptr) {}

WQW_Trace::~WQW_Trace() {
  // The level is tested again here, so a level changed during the scope can give an "Entering"
  // without its "Exiting", or the reverse.
  if (method_name_ != nullptr && shouldTraceEntryExit()) {
    traceExit();
  }
}

bool WQW_Trace::shouldTrace(int level) const {
  // The level comparison comes first, so the subsystem is looked up only when the verbosity
  // already reaches the level.
  return imsg_get_desired_verbosity() >= level && imsg_should_trace(subsystem_, level) != 0;
}

bool WQW_Trace::shouldTraceEntryExit() const { return shouldTrace(TRACE_LEVEL_3); }

void WQW_Trace::writeTrace(const char* format, ...) const {
  char text[k_text_size];
  va_list args;
  va_start(args, format);
  wqw_vformat_bounded(text, sizeof text, format, args);
  va_end(args);
  write_line(method_name_ != nullptr ? method_name_ : k_no_method, text);
}

void WQW_Trace::writeTrace_m(const char* method, const char* format, ...) const {
  char text[k_text_size];
  va_list args;
  va_start(args, format);
  wqw_vformat_bounded(text, sizeof text, format, args);
  va_end(args);
  write_line(method, text);
}

void WQW_Trace::traceMsg(const char* method, const char* text) const {
  char bounded[k_text_size];
  // The text is copied, not used as a format, so a percent sign in "100% done" comes out
  // unchanged.
  wqw_copy_bounded(bounded, sizeof bounded, text);
  write_line(method, bounded);
}

void WQW_Trace::traceEntry() const {
  traceMsg(method_name_ != nullptr ? method_name_ : k_no_method, "Entering");
}

void WQW_Trace::traceExit() const {
  traceMsg(method_name_ != nullptr ? method_name_ : k_no_method, "Exiting");
}

void WQW_Trace::write_line(const char* method, const char* text) const {
  char* line = nullptr;
  // The same test decides the route in write_to_trace_file, so the shape of the line matches where
  // it goes.
  if (trace_callback != nullptr) {
    line = wqw_strprintf("%s::%s::%s", class_name_, method, text);
  } else {
    // One reading gives both the seconds and the milliseconds.
    date_timeval_t now;
    date_get_timeval(&now);
    const time_t seconds = static_cast<time_t>(now.sec);
    struct tm local;
    localtime_r(&seconds, &local);
    char date[50];
    if (std::strftime(date, sizeof date, "%b %d,%Y %H:%M:%S", &local) == 0) {
      date[0] = '\0';
    }
    // The milliseconds are padded to three digits: 5678 microseconds give 5 and print as "005".
    line = wqw_strprintf("%s.%.3d::%s::%s::%s::%s::%s\n", date, static_cast<int>(now.usec / 1000), "TRACE",
                         subsystem_, class_name_, method, text);
  }
  // A line that could not be allocated is dropped without notice.
  if (line != nullptr) {
    write_to_trace_file(line);
    std::free(line);
  }
}

void WQW_Trace::set_trace(const char* subsystems, int level) {
  trace_level = level;
  wqw_copy_bounded(trace_subsys, sizeof trace_subsys, subsystems != nullptr ? subsystems : "");
  // Only the answer of tracingOn depends on this flag; shouldTrace asks the message layer instead.
  tracing_on = level >= TRACE_LEVEL_1 && trace_subsys[0] != '\0';
  imsg_set_trace_subsys(trace_subsys);
  imsg_set_trace_verbosity(level);
}

bool WQW_Trace::tracingOn() { return tracing_on; }

const char* WQW_Trace::get_trace_subsys() { return trace_subsys; }

int WQW_Trace::get_trace_level() { return trace_level; }

const char* WQW_Trace::get_trace_file() { return trace_file; }

void WQW_Trace::setup_trace_file(const char* user, int session, int pid) {
  // User, session and pid are stored before any step that can fail, since create_trace_filename
  // reads them later even when no trace file name was built.
  trace_username[0] = '\0';
  if (user != nullptr && wqw_is_plain_component(user)) {
    wqw_copy_bounded(trace_username, sizeof trace_username, user);
  }
  trace_session_id = session;
  trace_pid = pid;
  // Cleared first, so every early return below leaves an empty name, which open_trace_file takes
  // as no file.
  trace_file[0] = '\0';

  char dir[1024];
  if (tbs_product_log_dir(dir, sizeof dir) != 0 || !wqw_append_bounded(dir, sizeof dir, "/trace")) {
    return;
  }
  if (trace_username[0] != '\0' &&
      !(wqw_append_bounded(dir, sizeof dir, "/") && wqw_append_bounded(dir, sizeof dir, trace_username))) {
    return;
  }
  // Mode 0 asks only whether the folder exists. The result of making it is not checked; if that
  // fails, the later open fails and lines are dropped.
  if (unix_nt_access(dir, 0) != 0) {
    fileutl_mkpath(dir, 0700, 1);
  }
  const time_t now = static_cast<time_t>(unix_nt_time(nullptr));
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  // For 13 December 2026, 09:55:12, this gives "d261213_t095512".
  std::strftime(stamp, sizeof stamp, "d%y%m%d_t%H%M%S", &local);
  char name[1024];
  // A name that does not fit leaves no trace file rather than one cut to another path.
  if (trace_username[0] != '\0') {
    if (!wqw_format_bounded(name, sizeof name, "%s/wqrc_%s_s%d_%s_p%d.log", dir, trace_username, session,
                            stamp, pid)) {
      return;
    }
  } else if (!wqw_format_bounded(name, sizeof name, "%s/wqrc_s%d_%s_p%d.log", dir, session, stamp, pid)) {
    return;
  }
  wqw_copy_bounded(trace_file, sizeof trace_file, name);
}

char* WQW_Trace::create_trace_filename(const char* suffix) {
  // A pid of 0 is the initial value and stands for no set-up yet.
  if (trace_pid == 0) {
    return nullptr;
  }
  char dir[1024];
  if (tbs_product_log_dir(dir, sizeof dir) != 0) {
    return nullptr;
  }
  char session[16] = "";
  // Session 3 adds "_s3" and session 0 adds nothing, unlike the trace file name, which carries
  // "_s0".
  if (trace_session_id > 0) {
    std::snprintf(session, sizeof session, "_s%d", trace_session_id);
  }
  return wqw_strprintf("%s/trace/wqrc_%s%s_%d_%s.log", dir, trace_username, session, trace_pid,
                       suffix != nullptr ? suffix : "");
}

void WQW_Trace::open_trace_file() {
  if (trace_file[0] != '\0') {
    // Owner-only, and never through a link planted at the trace file's name.
    trace_fd = unix_nt_open(trace_file, UNIX_NT_O_WRONLY | UNIX_NT_O_APPEND | UNIX_NT_O_CREAT, 0600);
  }
}

void WQW_Trace::close_trace_file() {
  if (trace_fd >= 0) {
    close(trace_fd);
    // Back to -1, so the next file line opens whatever name is stored by then.
    trace_fd = -1;
  }
}

void WQW_Trace::write_to_trace_file(const char* line) {
  // Checked before the descriptor, so no file is opened while a callback is installed.
  if (trace_callback != nullptr) {
    trace_callback(line);
    return;
  }
  if (trace_fd < 0) {
    open_trace_file();
  }
  // The open failed or there is no name. The descriptor stays negative, so the next line tries
  // again.
  if (trace_fd < 0) {
    return;
  }
  size_t left = std::strlen(line);
  while (left > 0) {
    const ssize_t n = write(trace_fd, line, left);
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again; another error gives up the rest of the line.
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // A write may take only part of the line; the loop goes on with the remainder.
    line += n;
    left -= static_cast<size_t>(n);
  }
}

void WQW_Trace::set_trace_callback(trace_callback_t callback) { trace_callback = callback; }

void WQW_Trace::runtime_debug(const char*) {}
