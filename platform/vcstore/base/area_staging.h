// Where a process stages the files it writes into a copy area before renaming them over the area's files.
#ifndef VCSTORE_AREA_STAGING_H
#define VCSTORE_AREA_STAGING_H

#include <string>

namespace vcstore {

// A process's use of its staging folder in a copy area: the folder of the area's metadata folder
// ("staging_<pid>") that holds the files the process stages there before they are renamed over files of the
// area. The folder is made by the first use and removed by the last: a folder stays as large as the most
// entries it ever held, so the metadata folder, which each opening of the area lists for what ended processes
// left, never takes a list's staged files one by one and stays small, and no process's folder outlives the
// staging in it.
class StagingUse {
 public:
  explicit StagingUse(const std::string& root);
  ~StagingUse();
  StagingUse(const StagingUse&) = delete;
  StagingUse& operator=(const StagingUse&) = delete;
  // The path of a new staged file ("staged_<pid>_<n>") in the folder.
  std::string new_path() const;

 private:
  std::string folder_;
};

// The staging folder of the process `pid` in the copy area at `root`: "<root>/.vcsarea/staging_<pid>".
std::string staging_folder(const std::string& root, long long pid);
// The process id of a staging folder's name ("staging_<pid>"); 0 for a name of another form.
long long staging_pid(const char* name);
// The process id a staged file's name gives ("staged_<pid>_<n>"); 0 for a name of another form.
long long staged_pid(const char* name);

}  // namespace vcstore

#endif  // VCSTORE_AREA_STAGING_H
