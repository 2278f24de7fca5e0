/*
 * Resolves the home folder from three sources in turn, derives the two paths inside it, and reads,
 * writes and diagnoses what lies there. Two pieces of process state stand behind this, the
 * override and the set of lines already told, each under a mutex of its own. A home without a
 * setting is an ordinary answer for the reader, while a setting that is refused throws. The
 * diagnosis only returns its line; telling it is a separate call, which drops repeats.
 */
#include "platform/zrstore/store/zr_store_config.h"

#include "platform/storecommon/owner_only_folders.h"
#include "platform/zrobjmodel/ad_diagnostic.h"
#include "platform/zrstore/store/store_schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {
// The setting has a lock of its own: it is read from calls that hold the store lock either way.
std::mutex& home_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Hands out the shared string itself, so callers hold home_mutex for as long as they use the
// reference. Empty means no override.
std::string& home_override() {
  static std::string path;
  return path;
}
}  // namespace

std::string zr_store_home() {
  std::lock_guard<std::mutex> hold(home_mutex());
  if (!home_override().empty()) return home_override();
  const char* env = std::getenv("ZRSTORE_HOME");
  // A ZRSTORE_HOME that is set but empty counts as unset.
  if (env && *env) return env;
  return ZRSTORE_DEFAULT_HOME;
}

void zr_store_set_home(const std::string& path) {
  std::lock_guard<std::mutex> hold(home_mutex());
  home_override() = path;
}

std::string zr_store_installation_path(const std::string& home) {
  return home + "/" + zrstore::kInstallationFileName;
}

std::string zr_store_pg_setting_path(const std::string& home) {
  return home + "/" + zrstore::kPgSettingFileName;
}

namespace {
// Takes the reason from errno, so no call that may change errno can come between the failure and
// this one.
[[noreturn]] void setting_failure(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

bool zr_store_read_pg_setting(const std::string& home, std::string& conninfo) {
  const std::string path = zr_store_pg_setting_path(home);
  // O_NOFOLLOW makes a symbolic link in the setting's place fail with an error other than ENOENT,
  // so it throws instead of passing for a home without a setting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    setting_failure("cannot read the database setting of the home folder");
  }
  struct stat info {};
  std::string text;
  std::string open_to_others;
  // Asking the descriptor, not the path, ties the owner and mode to the very file read below. If
  // fstat fails nothing is read, and the empty text is refused further down.
  if (::fstat(fd, &info) == 0) {
    // The setting may name a password file and says where every record is: the owner's alone.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    if (info.st_uid != ::geteuid())
      open_to_others = std::string(zrstore::kPgSettingFileName) + " belongs to another user (uid " +
                       std::to_string(info.st_uid) + ")";
    else if ((info.st_mode & 077) != 0)
      open_to_others = std::string(zrstore::kPgSettingFileName) + " is open to others (mode " + mode + ")";
    char buffer[4096];
    ssize_t n;
    // The size limit bounds the memory an oversized file can take: after 16 full buffers the text
    // holds exactly 65536 bytes, one more read takes it over, and the check below refuses it.
    while (text.size() <= 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Thrown only now, so that the descriptor is closed first.
  if (!open_to_others.empty())
    throw std::runtime_error(
        open_to_others + ": the database setting of the home folder must be its owner's alone (mode 0600)");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing line ends and spaces are gone by here, so a newline still found separates two lines:
  // "a\nb\n" is refused, "a\n" is read as "a".
  if (text.empty() || text.size() > 65536 || text.find('\n') != std::string::npos)
    throw std::runtime_error("the database setting of the home folder is not one connection string");
  conninfo = text;
  return true;
}

void zr_store_write_pg_setting(const std::string& home, const std::string& conninfo) {
  const std::string path = zr_store_pg_setting_path(home);
  // Built beside the target, in the same folder, so that the rename replaces the old setting in
  // one step and a reader finds either the old or the new one. A leftover of an interrupted write
  // is removed first, since O_EXCL would fail on it.
  const std::string building = path + ".building";
  ::unlink(building.c_str());
  const int fd = ::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) setting_failure("cannot write the database setting of the home folder");
  const std::string text = conninfo + "\n";
  // The umask can take bits from the mode given to open; fchmod sets exactly 0600. The fsync comes
  // before the rename, so that the name never moves to contents not yet flushed.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(building.c_str(), path.c_str()) != 0) {
    // Kept across the unlink, which may set errno itself.
    const int error = errno;
    ::unlink(building.c_str());
    errno = error;
    setting_failure("cannot write the database setting of the home folder");
  }
}

bool zr_store_has_installation(const std::string& home) {
  // With an error code, a path that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(zr_store_installation_path(home), ec) ||
         std::filesystem::exists(zr_store_pg_setting_path(home), ec);
}

std::string zr_store_home_setting() {
  std::lock_guard<std::mutex> hold(home_mutex());
  if (!home_override().empty()) return "the home";
  const char* env = std::getenv("ZRSTORE_HOME");
  return env && *env ? "ZRSTORE_HOME" : "the default home (ZRSTORE_HOME unset)";
}

std::string zr_store_home_problem() {
  const std::string home = zr_store_home();
  const std::string head = zr_store_home_setting() + " " + home + ": ";
  std::string reason = storecommon::unreadable_reason(home, true);
  if (!reason.empty()) return head + reason;
  const std::string setting = zr_store_pg_setting_path(home);
  const std::string file = zr_store_installation_path(home);
  const std::string setting_reason = storecommon::unreadable_reason(setting, false);
  // The setting is looked at before the installation file and decides alone when present:
  // readable, it ends the check with no problem, whatever the file is like. The comparison relies
  // on the exact wording unreadable_reason returns.
  if (setting_reason != "no such file") {
    return setting_reason.empty() ? std::string()
                                  : head + zrstore::kPgSettingFileName + " is " + setting_reason;
  }
  reason = storecommon::unreadable_reason(file, false);
  if (reason == "no such file") {
    return head + "holds no installation (no " + zrstore::kInstallationFileName + " nor " +
           zrstore::kPgSettingFileName + "); zrstore_build makes one";
  }
  return reason.empty() ? std::string() : head + zrstore::kInstallationFileName + " is " + reason;
}

namespace {
// The lines told, each once.
struct ToldProblems {
  std::mutex mutex;
  std::set<std::string> lines;
};
ToldProblems& told_problems() {
  static ToldProblems told;
  return told;
}
}  // namespace

void zr_store_report_home_problem(const std::string& line) {
  ToldProblems& told = told_problems();
  {
    std::lock_guard<std::mutex> hold(told.mutex);
    // The line is recorded under the lock but written after it is released, so slow output holds
    // up no other caller.
    if (!told.lines.insert(line).second) return;
  }
  const char* program = program_invocation_short_name;
  const std::string text = std::string(program != nullptr ? program : "zrstore") + ": " + line;
  // Skipped when diagnostics already go to standard error, where the line would otherwise appear
  // twice.
  if (!AdDiagnostic::WritesToStandardError()) AdDiagnostic::Report("ZRSTORE", text.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool zr_store_home_problem_reported() {
  ToldProblems& told = told_problems();
  std::lock_guard<std::mutex> hold(told.mutex);
  return !told.lines.empty();
}
