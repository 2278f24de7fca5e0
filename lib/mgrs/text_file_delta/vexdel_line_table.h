// The line table of a comparison: one entry per distinct middle line of all files, keyed by both hashes of
// the line. The payload of an entry is N+1 words for N files: word 0 a bit mask with bit i set when the line
// occurs more than once in the middle of file i, word 1+i the middle index of the line's first occurrence in
// file i or -1. Entries are numbered from 0 in the order they were made; the per-file line indexes hold
// those numbers.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_LINE_TABLE_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_LINE_TABLE_H

#include <cstdint>
#include <vector>

class VexdelLineTable {
 public:
  explicit VexdelLineTable(int file_count);

  // The entry of the line with these hashes, made (mask 0, every index -1) when new. May throw
  // std::bad_alloc.
  std::uint32_t enter(std::uint64_t hash, std::uint64_t keyed_hash);

  std::uint32_t& mask(std::uint32_t entry) { return words_[record(entry) + k_mask]; }
  std::int32_t& first_index(std::uint32_t entry, int file) {
    return reinterpret_cast<std::int32_t&>(words_[record(entry) + k_first + static_cast<std::size_t>(file)]);
  }
  std::size_t size() const { return count_; }
  // Asks for the slot where the look-up of a line with this keyed hash starts; once it has arrived, for the
  // entry that slot names when it may be the line's.
  void prefetch(std::uint64_t keyed_hash) const {
    __builtin_prefetch(&slots_[keyed_hash & (slots_.size() - 1)]);
  }
  void prefetch_entry(std::uint64_t keyed_hash) const {
    const std::uint64_t slot = slots_[keyed_hash & (slots_.size() - 1)];
    if (slot != 0 && (slot >> 32) == (keyed_hash >> 32)) __builtin_prefetch(&words_[record(entry_of(slot))]);
  }

 private:
  // An entry is one record of words: both hashes, then the payload. Every line of every file looks up its
  // entry, mostly at random: with hashes and payload side by side a look-up reads one place, not three.
  static constexpr std::size_t k_hash = 0, k_keyed = 2, k_mask = 4, k_first = 5;
  std::size_t record(std::uint32_t entry) const { return static_cast<std::size_t>(entry) * stride_; }
  std::uint64_t hash_at(std::size_t at) const;
  bool holds(std::uint32_t entry, std::uint64_t hash, std::uint64_t keyed_hash) const;
  static std::uint32_t entry_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
  static std::uint64_t slot_of(std::uint32_t entry, std::uint64_t keyed_hash) {
    return (keyed_hash & 0xffffffff00000000u) | (entry + 1u);
  }
  void grow();

  std::size_t stride_;
  std::size_t count_ = 0;
  std::uint32_t last_ = static_cast<std::uint32_t>(-1);  // the entry entered last
  std::vector<std::uint32_t> words_;
  // Open addressing on the keyed hash: entry number + 1, 0 when free, and above it the high half of the
  // entry's keyed hash, which tells most other lines apart without reading the entry.
  std::vector<std::uint64_t> slots_;
};

#endif
