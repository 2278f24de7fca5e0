// Reads a file's lines from its end towards its start, each with its line end, without disturbing the
// file's stream (it reads by position). A last line without line feed is a line of its own.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_BACKWARD_READER_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_BACKWARD_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

class VexdelBackwardReader {
 public:
  enum result { LINE, AT_START, FAILED, TOO_LONG };

  // Lines longer than `max_line` bytes are not read: the reader answers TOO_LONG for them.
  VexdelBackwardReader(int fd, std::int64_t size, std::size_t max_line);

  // The previous line: `*line` points into the reader's window and stays valid until the next call.
  result previous(const char** line, std::size_t* length);

 private:
  bool load_before();

  int fd_;
  std::size_t max_line_;
  std::vector<char> window_;  // file bytes [window_start_, window_start_ + window_.size())
  std::int64_t window_start_;
  std::int64_t cursor_;  // the lines before this position are still to be read
};

#endif
