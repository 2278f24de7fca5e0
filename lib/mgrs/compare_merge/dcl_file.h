// The file through which text sources are read and written: open(2) by full path, with the open flags the
// sources pass. Every operation but `open` reports failure by a `DCL_FileException` carrying errno and the
// path.
//
// Flags: access = flags & 3 (0 read, 1 write, 2 read and write, 3 none); the share bits (flags & 0x70) are
// accepted and ignored, as this platform has no share modes; 0x80 keeps the descriptor from child
// processes; 0x1000 creates the file (truncating one that exists), and with 0x2000 opens an existing file
// as it is; without 0x1000 the file must exist.
#ifndef MGRS_COMPARE_MERGE_DCL_FILE_H
#define MGRS_COMPARE_MERGE_DCL_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class DCL_FileException : public std::runtime_error {
 public:
  DCL_FileException(int error, const std::string& path);
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  int error_;
  std::string path_;
};

class DCL_File {
 public:
  enum Flags {
    mode_read = 0x0000,
    mode_write = 0x0001,
    mode_read_write = 0x0002,
    mode_no_access = 0x0003,
    share_deny_none = 0x0040,
    mode_no_inherit = 0x0080,
    mode_create = 0x1000,
    mode_no_truncate = 0x2000,
  };
  enum SeekFrom { begin = 0, current = 1, end = 2 };

  DCL_File() = default;
  ~DCL_File();
  DCL_File(const DCL_File&) = delete;
  DCL_File& operator=(const DCL_File&) = delete;

  // Opens `path` (made a full path from the current folder). Answers 1, or 0 with `*error` (when given)
  // filled with errno and the path as given.
  int open(const std::string& path, unsigned flags, DCL_FileException* error);
  // The full path of the file opened last.
  const std::string& path() const { return path_; }

  std::uint64_t length() const;
  std::uint64_t seek(std::int64_t offset, SeekFrom from);
  // Reads up to `size` bytes; answers the count read (less only at the end of the file).
  std::size_t read(void* buffer, std::size_t size);
  void write(const void* buffer, std::size_t size);
  // Closes the file; a failure to close is reported.
  void close();

 private:
  [[noreturn]] void raise() const;

  int fd_ = -1;
  std::string path_;
};

#endif
