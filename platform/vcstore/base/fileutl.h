// fileutl: files and folders. Paths given to these calls may use "/" or "\" as separators; every path
// handed back uses "/". Failures answer a result code of tbs_status.h and leave errno set.
#ifndef VCSTORE_FILEUTL_H
#define VCSTORE_FILEUTL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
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

// 1 when `path` exists (`follow` 1: a link counts by its target), else 0.
int fileutl_exists(const char* path, int follow);
// Removes a file (a link itself, never its target). A missing file answers 1002, or 0 with FILEUTL_RM_QUIET.
// FILEUTL_RM_FORCE (removal of a read-only file) changes nothing here: file modes never stop a removal.
enum { FILEUTL_RM_FORCE = 2, FILEUTL_RM_QUIET = 16 };
int fileutl_rm(const char* path, int flags);
// Renames (moves) a file, replacing what `to` names.
int fileutl_rename(const char* from, const char* to);
// Copies the file `from` over `to` through a buffer of `buffer_size` bytes (bounded to 4 KB-1 MB); `to`
// takes the permission bits of `from` and is never written through a link. A file of a copy area is
// replaced whole (staged in the area's metadata folder, then renamed over), keeping its permission bits.
int fileutl_cp(const char* from, const char* to, size_t buffer_size);
// The CRC-32 of the file's bytes.
int fileutl_crc(const char* path, uint32_t* crc);
// 0 when a file of `size` bytes can be handled, 1077 above 2^32-1 bytes (`path` names it in messages).
int fileutl_chk_large_file_overflow(int64_t size, const char* path);

// The folder for temporary files (envsettings::temporary_folder: the first of TMP, TMPDIR and TEMP that is
// set, else /tmp), without a trailing separator. `flags` and `reserved` change nothing here.
int fileutl_get_tmpdir(int flags, char* buf, size_t size, int reserved);
// The current folder.
int fileutl_getcwd(char* buf, size_t size);
// Makes a new temporary file exclusively (0600) in `folder` (NULL: the temporary folder) whose name starts
// with `prefix` (NULL: "tmp") and ends with `suffix` (may be NULL), writes its path into `name` and answers
// it open for reading and writing; NULL with errno set when none can be made or the name does not fit.
FILE* fileutl_tmpfile_ext(const char* folder, const char* prefix, const char* suffix, char* name,
                          size_t size);
FILE* fileutl_tmpfile_ext_binary(const char* folder, const char* prefix, const char* suffix, char* name,
                                 size_t size);

// A backward line reader over an open file: lines come last first, each with its bytes in order and its
// line feed (the last line may have none). `from_end` 1 starts at the end of the file, 0 at its position.
typedef struct fileutl_bw_s* fileutl_bw_t;
fileutl_bw_t fileutl_bw_start(FILE* file, int from_end);
// The line before the last one given, into `buf` of `size` bytes; a line longer than size-1 comes in pieces,
// its end first. NULL at the start of the file (`*at_start` 1) or on a read failure (`*at_start` 0).
char* fileutl_bw_fgets(char* buf, size_t size, fileutl_bw_t reader, int* at_start);
void fileutl_bw_stop(fileutl_bw_t reader);

// Path texts. Both "/" and "" separate; a drive-style prefix ("C:") is kept as it is.
// Splits a path at its last separator into its folder and its leaf: 0, or 1084 when either does not fit.
// A path without a separator has an empty folder; the root's folder is "/".
int fileutl_strip_leaf(const char* path, char* folder, size_t folder_size, char* leaf, size_t leaf_size);
int fileutl_is_abspn(const char* path);
int fileutl_is_root_pn(const char* path);
int fileutl_is_drive_style(const char* path);
// 1 when the path ends in a separator.
int fileutl_match_trailing_sep(const char* path);
// The first separator of the path, or NULL.
char* fileutl_find_pname_sep_left(const char* path);
// 1 when both name one path: separators of either kind, repeated separators and a trailing one alike.
int fileutl_pname_equal(const char* a, const char* b);
// 1 when `parent` is `path` or a folder above it.
int fileutl_pname_equal_or_parent(const char* parent, const char* path);
// The index of the first of `count` scopes that is `path` or a folder above it, or -1.
int fileutl_pname_scoped_by_list(const char* const* scopes, int count, const char* path);
// The name of an existing path as the disk holds it (this platform's names keep their case: the path itself,
// with "/" separators): 0, 1002 when it does not exist, 1084 when it does not fit.
int fileutl_get_true_pname(const char* path, char* buf, size_t size);
// 1 when `host` names this host ("localhost", its name with or without its domain part; case ignored).
int fileutl_is_localhost(const char* host);
// The path of `target` relative to the folder `from` (both absolute, or both relative to one folder), with
// "/" separators, into `buf`: 0, 1072 when one is absolute and the other not, 1084 when it does not fit.
// The three trailing values are the callers' flags and change nothing here.
int fileutl_make_rel_pn(char* buf, size_t size, const char* target, const char* from, int flags1, int flags2,
                        int flags3);
// Resolves "." and ".." segments into `out` with "/" separators: 0, 1072 when ".." climbs above the start,
// 1084 when the result does not fit.
int fileutl_remove_embedded_dots(const char* path, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
