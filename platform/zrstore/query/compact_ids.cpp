/*
 * Keeps a list of integers as variable-length bytes, each value stored as its difference from the
 * one before. Every kBlock values the difference restarts from 0 and blocks_ records the byte
 * offset, so read can start decoding at the block holding the first index wanted.
 */
#include "platform/zrstore/query/compact_ids.h"

#include <cstdint>

namespace zrstore {

void CompactIds::push_back(long long value) {
  // A block's first value is its difference from 0.
  if (size_ % kBlock == 0) {
    blocks_.push_back(bytes_.size());
    last_ = 0;
  }
  const std::uint64_t difference = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(last_);
  // Folds the sign into the lowest bit so that small negative differences stay short: 5 after 7
  // differs by -2 and becomes 3, a single byte.
  std::uint64_t zigzag = (difference << 1) ^ (static_cast<std::uint64_t>(0) - (difference >> 63));
  while (zigzag >= 0x80) {
    bytes_.push_back(static_cast<unsigned char>(zigzag | 0x80));
    zigzag >>= 7;
  }
  bytes_.push_back(static_cast<unsigned char>(zigzag));
  last_ = value;
  ++size_;
}

long long CompactIds::at(size_t index) const {
  std::vector<long long> one;
  read(index, 1, one);
  return one.empty() ? 0 : one.front();
}

void CompactIds::read(size_t first, size_t count, std::vector<long long>& out) const {
  if (first >= size_) return;
  // Compares with what is left, as first + count could overflow.
  const size_t end = count < size_ - first ? first + count : size_;
  size_t index = first - first % kBlock;
  size_t at = blocks_[index / kBlock];
  std::uint64_t value = 0;
  while (index < end) {
    if (index % kBlock == 0) value = 0;
    std::uint64_t zigzag = 0;
    for (unsigned shift = 0;; shift += 7) {
      const unsigned char byte = bytes_[at++];
      zigzag |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    value += (zigzag >> 1) ^ (static_cast<std::uint64_t>(0) - (zigzag & 1));
    if (index >= first) out.push_back(static_cast<long long>(value));
    ++index;
  }
}

void CompactIds::shrink_to_fit() {
  bytes_.shrink_to_fit();
  blocks_.shrink_to_fit();
}

}  // namespace zrstore
