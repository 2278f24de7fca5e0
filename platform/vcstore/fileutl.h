// fileutl: files and folders. Paths given to these calls may use "/" or "\" as separators; every path
// handed back uses "/". Failures answer a result code of tbs_status.h and leave errno set.
#ifndef VCSTORE_FILEUTL_H
#define VCSTORE_FILEUTL_H

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum fileutl_type_e {
  FILEUTL_TYPE_OTHER = 0,
  FILEUTL_TYPE_REGULAR = 1,
  FILEUTL_TYPE_DIRECTORY = 2,
  FILEUTL_TYPE_SYMLINK = 3
} fileutl_type_t;

// The status record of a file.
typedef struct fileutl_stat_s {
  fileutl_type_t type;
  uint32_t mode;   // permission bits
  uint64_t nlink;  // link count; 0 only for a file that is gone
  int64_t size;    // bytes
  int64_t atime;   // seconds since the epoch
  int64_t mtime;
  int64_t ctime;
  uint32_t uid;
  uint32_t gid;
  uint64_t dev;
  uint64_t ino;
} fileutl_stat_t;

// Fills `st` for `path`; `follow` 1 follows a symbolic link, 0 describes the link itself. Answers 0 or the
// code for the system error.
int fileutl_stat(const char* path, int follow, fileutl_stat_t* st);

// Makes the folders of `path` with `mode`: with `flags` 0 its parents, with 1 the path itself too. Folders
// that exist are fine. Answers 0 or the code for the system error.
int fileutl_mkpath(const char* path, mode_t mode, int flags);

#ifdef __cplusplus
}
#endif

#endif
