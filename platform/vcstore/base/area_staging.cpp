#include "platform/vcstore/base/area_staging.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/view/copy_area.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace vcstore {

namespace {

const char kStagingPrefix[] = "staging_";
// The start of the names of staged files (staged_file_name).
const char kStagedPrefix[] = "staged_";

// The process id that follows `prefix` in `name`, followed by `after`; 0 for a name of another form.
long long pid_after(const char* name, const char* prefix, char after) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return 0;
  char* end = nullptr;
  const long long pid = std::strtoll(name + n, &end, 10);
  return end != name + n && *end == after ? pid : 0;
}

// The uses of this process's staging folders, by folder.
std::map<std::string, int>& staging_uses(std::unique_lock<std::mutex>& lock) {
  static auto* mutex = new std::mutex;
  static auto* uses = new std::map<std::string, int>;
  lock = std::unique_lock<std::mutex>(*mutex);
  return *uses;
}

}  // namespace

std::string staging_folder(const std::string& root, long long pid) {
  return root + "/" + kAreaFolder + "/" + kStagingPrefix + std::to_string(pid);
}

long long staging_pid(const char* name) { return pid_after(name, kStagingPrefix, '\0'); }

long long staged_pid(const char* name) { return pid_after(name, kStagedPrefix, '_'); }

StagingUse::StagingUse(const std::string& root) : folder_(staging_folder(root, process_id())) {
  std::unique_lock<std::mutex> lock;
  // A folder that cannot be made fails the staging in it, with the error of the file's making.
  if (staging_uses(lock)[folder_]++ == 0) ::mkdir(folder_.c_str(), 0700);
}

StagingUse::~StagingUse() {
  std::unique_lock<std::mutex> lock;
  std::map<std::string, int>& uses = staging_uses(lock);
  auto it = uses.find(folder_);
  if (it == uses.end() || --it->second > 0) return;
  uses.erase(it);
  ::rmdir(folder_.c_str());
}

std::string StagingUse::new_path() const { return folder_ + "/" + staged_file_name(); }

}  // namespace vcstore
