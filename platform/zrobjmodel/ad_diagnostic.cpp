/*
 * Decides by category and level whether a diagnostic is wanted, and writes it as one escaped line
 * to standard error or a log file. The switches are atomics that any thread may test without a
 * lock; the output descriptor is shared too, but guarded by a mutex. While the process loads, the
 * two environment settings are checked and, where valid, applied through SetLogFile and Configure.
 * Reports then go through write_line, which adds time, thread and source.
 */
#include "platform/zrobjmodel/ad_diagnostic.h"

#include "platform/yonlog/yl_escape.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/envsettings/env_setting.h"

std::atomic<unsigned long> AdDiagnostic::m_DiagnosticFlags[AdDiagnostic::kCategoryCount];

namespace {

// The highest level let through for each category; it counts only while the category's flag is
// set.
std::atomic<int> g_levels[AdDiagnostic::kCategoryCount];

// Guards the output descriptor and keeps each report line whole when workers report at once.
std::mutex g_output_mutex;
int g_output_fd = STDERR_FILENO;

// Continues after partial writes and interrupted calls. On another error the rest of the line is
// dropped, so a full disk does not stop the caller.
void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string line_prefix(const char* source) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // UTC, written as wqrpc's log writes it, so that the two servers' lines compare without a zone.
  struct tm parts;
  gmtime_r(&now.tv_sec, &parts);
  char stamp[64];
  size_t len = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
  // Milliseconds are padded to three digits: 45678 microseconds give .045. The number in brackets
  // is the kernel's thread id, as system tools show it.
  snprintf(stamp + len, sizeof stamp - len, ".%03ldZ [%ld] ", static_cast<long>(now.tv_usec / 1000),
           static_cast<long>(syscall(SYS_gettid)));
  std::string prefix(stamp);
  prefix += source != nullptr ? source : "";
  prefix += ": ";
  return prefix;
}

void write_line(const char* source, const char* text) {
  std::string line = line_prefix(source);
  // Texts carry what clients sent (names, requests, exception texts): control characters are escaped so
  // that a client cannot forge report lines.
  Log::append_escaped(line, text != nullptr ? text : "");
  // Added after the escaping, which would otherwise turn it into a visible \n. The whole line is
  // built before the lock is taken, so the lock covers just the write.
  line += '\n';
  std::lock_guard<std::mutex> hold(g_output_mutex);
  write_all(g_output_fd, line.data(), line.size());
}

bool valid_category(int category) { return category >= 0 && category < AdDiagnostic::kCategoryCount; }

// Parses "category" or "category:level"; false for anything else.
bool parse_entry(const std::string& entry, int& category, int& level) {
  const char* text = entry.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old value would look like a failure
  // here.
  errno = 0;
  long cat = strtol(text, &end, 10);
  if (end == text || errno != 0 || cat < 0 || cat >= AdDiagnostic::kCategoryCount) {
    return false;
  }
  // Without a level, INT_MAX lets every level through: "19" gives category 19 at all levels,
  // "66:1" gives 66 up to level 1. "66:" is refused, as no digits follow the colon.
  long lvl = INT_MAX;
  if (*end == ':') {
    const char* level_text = end + 1;
    lvl = strtol(level_text, &end, 10);
    if (end == level_text || errno != 0 || lvl < 0 || lvl > INT_MAX) {
      return false;
    }
  }
  // Refuses anything left over, as in "66x". The two outputs are set only after this, so a refused
  // entry leaves them unchanged.
  if (*end != '\0') {
    return false;
  }
  category = static_cast<int>(cat);
  level = static_cast<int>(lvl);
  return true;
}

// The entries of a value of ZR_DIAGNOSTICS, separated by commas; empty ones left out.
std::vector<std::string> entries_of(const std::string& all) {
  std::vector<std::string> entries;
  size_t pos = 0;
  // The end of the string counts as a last comma, after which pos is size + 1 and the loop ends.
  // "66:1,,19" gives "66:1" and "19".
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    if (comma == std::string::npos) {
      comma = all.size();
    }
    if (comma > pos) {
      entries.push_back(all.substr(pos, comma - pos));
    }
    pos = comma + 1;
  }
  return entries;
}

// Why a value of ZR_DIAGNOSTICS is refused: its first entry that is neither empty nor category[:level].
std::string diagnostics_problem(const char* value) {
  for (const std::string& entry : entries_of(value)) {
    int category = 0;
    int level = 0;
    if (!parse_entry(entry, category, level)) {
      return "holds \"" + entry + "\", not category[:level] (a category from 0 to " +
             std::to_string(AdDiagnostic::kCategoryCount - 1) + ", a level from 0)";
    }
  }
  return std::string();
}

// Why ZR_DIAGNOSTICS_FILE is refused: a file this user cannot append to, nor make.
std::string diagnostics_file_problem(const char* path) {
  // Opened without O_CREAT, so that checking the setting does not make the file.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return std::string();
  }
  if (errno == ENOENT) {
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    // "x.log" is looked for in ".", "/x.log" in "/", and "/var/x.log" in "/var". A missing file is
    // accepted if its folder can be written and searched.
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) == 0) {
      return std::string();
    }
  }
  return std::string("names a file this user cannot write: ") + path + " (" + strerror(errno) + ")";
}

const envsettings::CheckedSetting kDiagnosticsSetting("ZR_DIAGNOSTICS", diagnostics_problem);
const envsettings::CheckedSetting kDiagnosticsFileSetting("ZR_DIAGNOSTICS_FILE", diagnostics_file_problem);

// The settings as the process loads. A bad one is left for the start to refuse, named once
// (envsettings::refused_settings): it configures nothing, and says nothing here.
struct LoadSettings {
  LoadSettings() {
    // The destination is set before any category is switched on. An unset variable gives null,
    // which means standard error here and all categories off below.
    if (kDiagnosticsFileSetting.problem().empty()) AdDiagnostic::SetLogFile(getenv("ZR_DIAGNOSTICS_FILE"));
    if (kDiagnosticsSetting.problem().empty()) AdDiagnostic::Configure(getenv("ZR_DIAGNOSTICS"));
  }
};

// Must stay below the two settings it reads: objects in one source file are constructed in the
// order they are defined.
const LoadSettings g_load_settings;

}  // namespace

bool AdDiagnostic::IsEnabled(int category, int level, int flags) {
  (void)flags;
  if (!valid_category(category) || m_DiagnosticFlags[category].load(std::memory_order_relaxed) == 0) {
    return false;
  }
  // A category set up as "66:1" passes level 1 and stops level 2.
  return level <= g_levels[category].load(std::memory_order_relaxed);
}

bool AdDiagnostic::IsEnabled(int category) {
  return valid_category(category) && m_DiagnosticFlags[category].load(std::memory_order_relaxed) != 0;
}

// Tests no switch itself; a caller that wants the report to depend on a category asks IsEnabled
// first.
void AdDiagnostic::Report(const char* source, const char* text) { write_line(source, text); }

void AdDiagnostic::TestAndReportV(int diag, int level, int flags, const char* category, const char* format,
                                  ...) {
  if (!IsEnabled(diag, level, flags)) {
    return;
  }
  va_list args;
  va_start(args, format);
  va_list again;
  // The text is formatted twice, first to measure and then to write. The first pass uses up args,
  // so the second needs its own copy.
  va_copy(again, args);
  int needed = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length means the format could not be carried out; nothing is reported then.
  if (needed < 0) {
    va_end(again);
    return;
  }
  std::vector<char> text(static_cast<size_t>(needed) + 1);
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  write_line(category, text.data());
}

std::string AdDiagnostic::To_Str(int count, const char* const* texts, int quote) {
  std::string out;
  // A null array gives an empty string. A null element counts as empty text, so with quotes it
  // still shows up as "".
  for (int i = 0; i < count && texts != nullptr; ++i) {
    if (i > 0) {
      out += ' ';
    }
    if (quote != 0) {
      out += '"';
    }
    out += texts[i] != nullptr ? texts[i] : "";
    if (quote != 0) {
      out += '"';
    }
  }
  return out;
}

std::string AdDiagnostic::To_Obj(const void* object) {
  char text[32];
  snprintf(text, sizeof text, "%p", object);
  return text;
}

void AdDiagnostic::Configure(const char* settings) {
  // Everything is switched off first, so categories missing from the new settings do not stay on.
  for (int c = 0; c < kCategoryCount; ++c) {
    m_DiagnosticFlags[c].store(0, std::memory_order_relaxed);
    g_levels[c].store(-1, std::memory_order_relaxed);
  }
  if (settings == nullptr) {
    return;
  }
  for (const std::string& entry : entries_of(settings)) {
    int category = 0;
    int level = 0;
    // Only the bad entry is skipped and the others still apply, whereas at load one bad entry
    // keeps the whole value from being used.
    if (!parse_entry(entry, category, level)) {
      write_line("AdDiagnostic", ("ignored setting '" + entry + "'").c_str());
      continue;
    }
    // If a category is named twice the later entry wins: "66:1,66:3" leaves level 3. Both stores
    // are relaxed, so another thread may see them in either order.
    g_levels[category].store(level, std::memory_order_relaxed);
    m_DiagnosticFlags[category].store(1, std::memory_order_relaxed);
  }
}

bool AdDiagnostic::WritesToStandardError() {
  std::lock_guard<std::mutex> hold(g_output_mutex);
  return g_output_fd == STDERR_FILENO;
}

bool AdDiagnostic::SetLogFile(const char* path) {
  int fd = STDERR_FILENO;
  bool opened = true;
  int open_error = 0;
  if (path != nullptr && *path != '\0') {
    // O_APPEND puts each write at the file's current end, so earlier reports are kept. The file is
    // opened before the lock is taken, so reporting threads do not wait for it.
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Saved at once, because later calls may change errno before the message is built.
      open_error = errno;
      opened = false;
      fd = STDERR_FILENO;
    }
  }
  int old = STDERR_FILENO;
  {
    std::lock_guard<std::mutex> hold(g_output_mutex);
    old = g_output_fd;
    g_output_fd = fd;
  }
  // Writers hold the lock for their whole write, so after the swap none is still using the old
  // descriptor and it can be closed. Standard error is left open.
  if (old != STDERR_FILENO && old != fd) {
    ::close(old);
  }
  // Reported only after the lock is released: write_line takes the same mutex, which is not
  // recursive, and would deadlock inside the block above.
  if (!opened) {
    write_line("AdDiagnostic", (std::string("cannot open the diagnostics file '") + path +
                                "': " + strerror(open_error) + "; reporting to standard error")
                                   .c_str());
  }
  return opened;
}
