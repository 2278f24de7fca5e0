/*
 * Creates temporary files and private directories under counted names, records each path with its
 * group in one table, and deletes by path or by group. The public members hold g_lock for their
 * whole run, and it guards the name counter as well as the table. delete_tmp_files calls
 * delete_tmp_file with the lock held, so the lock must let the same thread enter twice. A separate
 * function, which uses neither table nor lock, lists folders whose process has ended.
 */
#include "lib/pellutil/fileutl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/tav_exception.h"
#include "platform/envsettings/temporary_folder.h"

namespace Kesh {

std::unordered_map<UString, Fileutl::tmp_file_info_t> Fileutl::g_tmp_table;
CriticalSectionLock Fileutl::g_lock;

namespace {

// The name counter: the number the next candidate name carries.
int g_counter = 0;

std::string narrow(const UString& path) { return path.utf8_str().std_str(); }

UString wide(const std::string& path) { return UString(Utf8String(path)); }

[[noreturn]] void raise_create_failure(const std::string& reason) {
  TAVException::raise(TAVException::REASON_INTERNAL_ERROR,
                      UMessage(keshutil_catalog, KESHUTIL_MSG_TEMP_CREATE, reason), nullptr, nullptr,
                      TAVException::TAV_LOG_INFO);
}

// This strerror_r returns the text, which need not lie in `buffer`, so the result is used and not
// the array.
std::string error_text(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

// Accepts at the first character that is not a dot: ".hidden" passes at the h, while ".." runs
// through the loop and is refused.
bool plain_file_name(const UString& name) {
  if (name.empty() || name.find(u'/') != UString::npos || name.find(u'\\') != UString::npos) return false;
  for (unsigned int i = 0; i < name.length(); ++i) {
    if (name[i] != u'.') return true;
  }
  return false;
}

}  // namespace

const Pname& Fileutl::sys_tmpdir() {
  static const Pname dir = [] {
    const std::string found = envsettings::writable_temporary_folder();
    if (found.empty()) return Pname(UString(L"."));
    Pname result(wide(found));
    // make_tmp_object adds its own slash; without this step "/t/" would lead to "/t//TMP0".
    result.strip_trailing_separator();
    return result;
  }();
  return dir;
}

// The caller must hold g_lock. The counter moves only when a name is taken, not after a success:
// with TMP0 present, the first file is TMP1, the next call finds that taken and makes TMP2, and a
// directory made then is DIR2.
UString Fileutl::make_tmp_object(const char* prefix, bool directory) {
  const std::string base = narrow(sys_tmpdir().path()) + "/" + prefix;
  // Only taken names count as attempts, an interrupted call does not. As the counter wraps from
  // 9999 to 0, 10000 attempts try each number once.
  for (int attempt = 1; attempt <= 10000;) {
    const std::string candidate = base + std::to_string(g_counter);
    int rc;
    if (directory) {
      rc = mkdir(candidate.c_str(), 0700);
    } else {
      rc = open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (rc >= 0) rc = close(rc);
    }
    if (rc == 0) return wide(candidate);
    int err = errno;
    if (err == EINTR) continue;
    // A refusal may concern just this name. If something exists under it, the name is treated as
    // taken and the next number is tried; otherwise the error is final.
    if (!directory && err == EACCES) {
      struct stat st;
      if (lstat(candidate.c_str(), &st) == 0) err = EEXIST;
    }
    if (err != EEXIST) raise_create_failure(error_text(err));
    g_counter = (g_counter + 1) % 10000;
    ++attempt;
  }
  raise_create_failure("too many retries");
}

UString Fileutl::create_tmp_file(std::uint32_t group) {
  CriticalSection guard(g_lock);
  UString path = make_tmp_object("TMP", false);
  g_tmp_table[path] = tmp_file_info_t{false, group};
  return path;
}

UString Fileutl::create_tmp_file(const UString& name, std::uint32_t group) {
  CriticalSection guard(g_lock);
  // The name is often a client's: it may only name a file inside the private directory.
  if (!plain_file_name(name)) raise_create_failure("invalid file name '" + narrow(name) + "'");
  // Comes after the name check, so a refused name leaves no directory behind.
  UString path = make_tmp_object("DIR", true) + UString(L"/") + name;
  g_tmp_table[path] = tmp_file_info_t{true, group};
  return path;
}

// A registered path keeps its private_dir mark, so its directory still goes with it. A new one
// gets false, and its parent directory is left alone.
void Fileutl::set_file_id(const UString& path, std::uint32_t group) {
  CriticalSection guard(g_lock);
  auto it = g_tmp_table.find(path);
  if (it == g_tmp_table.end())
    g_tmp_table[path] = tmp_file_info_t{false, group};
  else
    it->second.group = group;
}

void Fileutl::delete_tmp_file(const UString& path) {
  CriticalSection guard(g_lock);
  unlink(narrow(path).c_str());
  auto it = g_tmp_table.find(path);
  if (it == g_tmp_table.end()) return;
  // The file has to be unlinked first, since rmdir removes only an empty directory; one that holds
  // other files stays.
  if (it->second.private_dir) {
    Pname name(path);
    if (!name.parent_dir().empty()) rmdir(narrow(name.parent_dir()).c_str());
  }
  g_tmp_table.erase(it);
}

void Fileutl::delete_tmp_files(std::uint32_t group) {
  CriticalSection guard(g_lock);
  // The paths are copied first because delete_tmp_file erases entries, which would invalidate the
  // iterator of a loop over the table.
  std::vector<UString> doomed;
  for (const auto& entry : g_tmp_table) {
    if (group == GROUP_ALL || entry.second.group == group) doomed.push_back(entry.first);
  }
  for (const UString& path : doomed) delete_tmp_file(path);
}

namespace {

// The process id of a name "<prefix><pid>_<rest>" for one of `prefixes`, or 0 when the name is not one.
pid_t folder_owner(const char* name, const std::vector<const char*>& prefixes) {
  for (const char* prefix : prefixes) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) continue;
    const char* digits = name + n;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    // With prefix "srv", "srv123_a" gives 123 and "srv123" gives 0. Zero and negative numbers are
    // refused because kill would not take them as a single process.
    if (end == digits || *end != '_' || errno != 0 || pid <= 0 || pid > 0x3FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace

std::vector<std::string> stale_process_folders(DIR* dir, const std::vector<const char*>& prefixes) {
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = folder_owner(e->d_name, prefixes);
    struct stat st;
    // Only ESRCH proves that the process is gone; EPERM means it runs under another user, so the
    // folder is kept.
    if (pid == 0 || pid == getpid() || fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || !(kill(pid, 0) != 0 && errno == ESRCH)) {
      continue;
    }
    stale.push_back(e->d_name);
  }
  return stale;
}

}  // namespace Kesh
