// unix_nt: the libraries' portable file and clock calls. Paths may use "/" or "\". unix_nt_open takes the
// flag values the callers pass (UNIX_NT_O_*) and never follows a link at the path's end when it creates.
#ifndef VCSTORE_UNIX_NT_H
#define VCSTORE_UNIX_NT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UNIX_NT_O_RDONLY = 0x0000,
  UNIX_NT_O_WRONLY = 0x0001,
  UNIX_NT_O_RDWR = 0x0002,
  UNIX_NT_O_APPEND = 0x0008,
  UNIX_NT_O_CREAT = 0x0100,
  UNIX_NT_O_TRUNC = 0x0200,
  UNIX_NT_O_EXCL = 0x0400,
  UNIX_NT_O_TEXT = 0x4000,
  UNIX_NT_O_BINARY = 0x8000
};

// Seconds since the epoch, also stored in *t when t is not NULL.
int64_t unix_nt_time(int64_t* t);
// As open(2): a descriptor, or -1 with errno. The permission bits lose their execute bits.
int unix_nt_open(const char* path, int flags, int mode);
FILE* unix_nt_fopen(const char* path, const char* mode);
int unix_nt_fclose(FILE* file);
// As access(2) with 0 (exists), 2 (write), 4 (read) or 6: 0, or -1 with errno.
int unix_nt_access(const char* path, int mode);
int unix_nt_unlink(const char* path);
// Sets the access and modification times (seconds): 0, or -1 with errno.
int unix_nt_utime(const char* path, int64_t atime, int64_t mtime);

// A file's facts with 64-bit size and times (seconds).
typedef struct unix_nt_stat64_s {
  uint32_t mode;
  uint32_t nlink;
  int64_t size;
  int64_t atime;
  int64_t mtime;
  int64_t ctime;
} unix_nt_stat64_t;
// As stat(2): 0, or -1 with errno.
int unix_nt_stati64(const char* path, unix_nt_stat64_t* st);

#ifdef __cplusplus
}
#endif

#endif
