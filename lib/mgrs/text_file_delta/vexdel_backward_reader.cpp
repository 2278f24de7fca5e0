/*
 * Hands out lines from the end of a file by searching backwards for line feeds in a window of its
 * bytes. The window starts empty at the file's end, and previous() has load_before() extend it
 * towards the start whenever the current line's beginning is not yet inside. The cursor moves back
 * only when a line is answered.
 */
#include "lib/mgrs/text_file_delta/vexdel_backward_reader.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::int64_t chunk = 65536;
}

VexdelBackwardReader::VexdelBackwardReader(int fd, std::int64_t size, std::size_t max_line)
    : fd_(fd), max_line_(max_line), window_start_(size), cursor_(size) {}

bool VexdelBackwardReader::load_before() {
  std::int64_t take = std::min<std::int64_t>(chunk, window_start_);
  // Only the unread part of the window is kept, so it never holds much more than a chunk and a line.
  std::int64_t keep = cursor_ - window_start_;
  // The older bytes go in front and the unread ones move behind them; the members change only
  // after the whole read has succeeded.
  std::vector<char> grown(static_cast<std::size_t>(take + keep));
  std::int64_t from = window_start_ - take;
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(take)) {
    ssize_t n = pread(fd_, grown.data() + got, static_cast<std::size_t>(take) - got, from + got);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes here means the file ends before the size given at construction, which counts as a
    // failure.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  if (keep > 0) std::memcpy(grown.data() + take, window_.data(), static_cast<std::size_t>(keep));
  window_.swap(grown);
  window_start_ = from;
  return true;
}

VexdelBackwardReader::result VexdelBackwardReader::previous(const char** line, std::size_t* length) {
  if (cursor_ == 0) return AT_START;
  // The line ends at the cursor; its own line feed, if any, is its last byte.
  std::int64_t search_end = cursor_ - 1;
  for (;;) {
    const char* base = window_.data();
    // With "ab\ncd\n" the cursor is 6 and bytes 0 to 4 are searched, leaving out the line's own
    // feed: the hit at 2 gives start 3 and length 3. On the first call the window is empty and the
    // offset is -1, so loading comes first.
    std::int64_t offset = search_end - window_start_;
    const char* hit = nullptr;
    if (offset > 0) {
      const void* p = memrchr(base, '\n', static_cast<std::size_t>(offset));
      hit = static_cast<const char*>(p);
    }
    std::int64_t start;
    if (hit != nullptr) {
      start = window_start_ + (hit - base) + 1;
    } else if (window_start_ == 0) {
      start = 0;
    } else {
      // Checked before loading more, so an overlong line cannot grow the window without bound.
      if (static_cast<std::size_t>(cursor_ - window_start_) > max_line_) return TOO_LONG;
      if (!load_before()) return FAILED;
      continue;
    }
    if (static_cast<std::size_t>(cursor_ - start) > max_line_) return TOO_LONG;
    *line = window_.data() + (start - window_start_);
    *length = static_cast<std::size_t>(cursor_ - start);
    cursor_ = start;
    return LINE;
  }
}
