/*
 * Formats diagnostics into fixed stack buffers and writes them to standard error, while the
 * version line goes to standard output. Both logging functions expand the caller's text first and
 * hand it to one writer, which appends the error text, if there is one, and the line end. Text
 * beyond 899 characters is cut.
 */
#include "lib/tavrpcsvc/svc/svc_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kLibraryName = "libtavrpcsvc";
constexpr const char *kVersion = TAVRPCSVC_VERSION;
constexpr int kNameWidth = 33;

// Builds the whole line first so that lines of concurrent threads do not interleave.
void write_line(const char *text, const char *error_text) {
  // Leaves 124 bytes beyond the callers' 900 for the separator, error text, line end and
  // terminator.
  char line[1024];
  if (error_text)
    std::snprintf(line, sizeof line, "%s: %s\n", text, error_text);
  else
    std::snprintf(line, sizeof line, "%s\n", text);
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace

void ks_svc_log(const char *format, ...) {
  char text[900];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  write_line(text, nullptr);
}

void ks_svc_log_syserr(const char *format, ...) {
  // Saved before anything else, because formatting and output may change errno; it is restored at
  // the end so that the caller can still test it.
  int saved = errno;
  char text[900];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  write_line(text, std::strerror(saved));
  errno = saved;
}

int libtavrpcsvc_print_verid() {
  int n = std::printf("%-*s %s (%s)\n", kNameWidth, kLibraryName, kVersion, __DATE__ " " __TIME__);
  std::fflush(stdout);
  return n;
}
