// Files and folders a test hands to the program it starts, removed with the objects that name them.
#ifndef TAVRPCSVC_SCRATCH_FILES_H
#define TAVRPCSVC_SCRATCH_FILES_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace wire {

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::string all;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return all;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
  std::fclose(file);
  return all;
}

// "<TMPDIR or /tmp>/<stem>_XXXXXX" as mkstemp and mkdtemp want it.
inline std::vector<char> scratch_pattern(const char *stem) {
  const char *folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/" + stem + "_XXXXXX";
  return std::vector<char>(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
}

// A fresh empty file under /tmp, removed with the object.
class TempPath {
 public:
  explicit TempPath(const char *stem) {
    std::vector<char> name = scratch_pattern(stem);
    int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    path_ = name.data();
  }
  ~TempPath() { unlink(path_.c_str()); }
  TempPath(const TempPath &) = delete;
  TempPath &operator=(const TempPath &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A fresh folder under /tmp, removed with everything in it with the object: a server a test killed leaves
// its own temporary folder inside.
class TempDir {
 public:
  explicit TempDir(const char *stem) {
    std::vector<char> name = scratch_pattern(stem);
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// While it lives, scratch files and folders are made in `folder` (TMPDIR). A death test's child process runs
// the test's fixture again and ends without its clean-up: what the child's fixture made then lies in the
// parent's folder, removed with it.
class ScratchFolderFor {
 public:
  explicit ScratchFolderFor(const std::string &folder) {
    const char *old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScratchFolderFor() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  ScratchFolderFor(const ScratchFolderFor &) = delete;
  ScratchFolderFor &operator=(const ScratchFolderFor &) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The names in a folder, "." and ".." left out.
inline std::vector<std::string> folder_names(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace wire

#endif  // TAVRPCSVC_SCRATCH_FILES_H
