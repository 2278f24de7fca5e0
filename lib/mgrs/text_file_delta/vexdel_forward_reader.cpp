/*
 * Serves line reads and single-byte looks from a window that is refilled by position when the
 * cursor reaches its end. Meeting the end of the file sets an indicator that stops further reading
 * until seek() clears it.
 */
#include "lib/mgrs/text_file_delta/vexdel_forward_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::size_t k_window = 65536;
}

VexdelForwardReader::VexdelForwardReader(int fd) : fd_(fd) {}

void VexdelForwardReader::seek(std::int64_t position) {
  at_end_ = false;
  // The window's end counts as inside: the cursor then equals `filled_`, and the next read refills
  // from that place.
  if (position >= window_start_ && position <= window_start_ + static_cast<std::int64_t>(filled_)) {
    cursor_ = static_cast<std::size_t>(position - window_start_);
    return;
  }
  window_start_ = position;
  cursor_ = filled_ = 0;
}

bool VexdelForwardReader::fill() {
  // position() is computed from the old cursor, so this must come before the cursor is reset.
  window_start_ = position();
  cursor_ = filled_ = 0;
  if (window_.empty()) window_.resize(k_window);
  ssize_t n;
  do n = pread(fd_, window_.data(), window_.size(), window_start_);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    failed_ = true;
    return false;
  }
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  filled_ = static_cast<std::size_t>(n);
  return true;
}

char* VexdelForwardReader::read_line_part(char* out, std::size_t size) {
  std::size_t copied = 0;
  const std::size_t limit = size > 0 ? size - 1 : 0;
  while (copied < limit && !at_end_) {
    if (cursor_ == filled_ && !fill()) break;
    const char* from = window_.data() + cursor_;
    const std::size_t available = std::min(filled_ - cursor_, limit - copied);
    const char* feed = static_cast<const char*>(std::memchr(from, '\n', available));
    const std::size_t take = feed != nullptr ? static_cast<std::size_t>(feed - from) + 1 : available;
    std::memcpy(out + copied, from, take);
    cursor_ += take;
    copied += take;
    if (feed != nullptr) break;
  }
  // Bytes copied before the end of the file are still answered: a last "ab" without a feed comes
  // back as "ab", and the next call gives null.
  if (copied == 0 || failed_) return nullptr;
  out[copied] = '\0';
  return out;
}

int VexdelForwardReader::peek() {
  if (at_end_ || (cursor_ == filled_ && !fill())) return -1;
  // The cast keeps byte 0xFF at 255, distinct from the -1 for no byte.
  return static_cast<unsigned char>(window_[cursor_]);
}
