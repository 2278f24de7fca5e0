// Plain descriptor reads and writes shared by the stand-in's file calls: interrupted calls are retried,
// short writes continued, and pairs of files opened the one safe way.
#ifndef VCSTORE_FILE_IO_H
#define VCSTORE_FILE_IO_H

#include <sys/types.h>
#include <cstddef>
#include <string>

namespace vcstore {

// Up to `size` bytes: the count, 0 at the end, -1 with errno.
ssize_t read_some(int fd, void* buf, size_t size);
// All `size` bytes, or false with errno.
bool write_all(int fd, const void* data, size_t size);
// Opens the regular file `from` for reading and `to` for writing: emptied, made with `mode` when new (a
// negative mode: the permission bits of `from`), never through a link. Answers 0, or the code of the error
// with neither left open.
int open_copy_pair(const char* from, const char* to, int mode, int& in, int& out);
// Makes the folders of a "/" path with `mode`: its parents, and the path itself with `with_last`. Folders
// that exist are fine. The stand-in's own folders are made through this, so the test aid never counts them as
// the caller's fileutl_mkpath calls. 0 or the code of the error.
int make_path(std::string path, mode_t mode, bool with_last);
// A new name for a file staged in a copy area's metadata folder before it is renamed over a file of the area:
// "staged_<pid>_<n>", never given twice in a process. The process id tells the area's next opening, which
// sweeps staged files, whether their writer still runs.
std::string staged_file_name();
// This process's id, asked of the system once (and again in a child after fork): the notes and staged files
// of a request of many items carry it, each.
long long process_id();

}  // namespace vcstore

#endif  // VCSTORE_FILE_IO_H
