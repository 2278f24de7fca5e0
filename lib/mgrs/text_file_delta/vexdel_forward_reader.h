// Reads a file's bytes forwards from any position, by position (pread), through a window of its own: moving
// to a place inside the window costs no system call. The engine reads its files line by line twice, first
// to index them and then to fetch the lines of each region, moving to the region's start each time; through
// a stream every such move was a system call, and most land a few lines further on.
//
// What reading a line needs of a stream, with a stream's results: a bounded read through the next line feed
// (as fgets), a look at the next byte, and the end-of-file and error indicators. The end indicator stays set
// until the next move.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_FORWARD_READER_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_FORWARD_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

class VexdelForwardReader {
 public:
  // Reads the open file `fd` from position 0; the caller keeps and closes the descriptor.
  explicit VexdelForwardReader(int fd = -1);

  std::int64_t position() const { return window_start_ + static_cast<std::int64_t>(cursor_); }
  void seek(std::int64_t position);

  // Copies the bytes up to and including the next line feed, at most `size - 1` of them, to `out` and puts a
  // zero byte after them. Null when no byte could be copied at the end of the file, or on a read error.
  char* read_line_part(char* out, std::size_t size);
  // The next byte, left to be read; -1 at the end of the file or on a read error.
  int peek();

  bool at_end() const { return at_end_; }
  bool failed() const { return failed_; }

 private:
  // Reads the bytes from the position on into the window; false at the end of the file or on an error.
  bool fill();

  int fd_;
  std::vector<char> window_;
  std::int64_t window_start_ = 0;  // file position of the window's first byte
  std::size_t cursor_ = 0;         // the next byte to read, in the window
  std::size_t filled_ = 0;         // bytes of the file in the window
  bool at_end_ = false;
  bool failed_ = false;
};

#endif
