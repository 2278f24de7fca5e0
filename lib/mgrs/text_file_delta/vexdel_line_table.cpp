#include "lib/mgrs/text_file_delta/vexdel_line_table.h"

#include <cstring>

VexdelLineTable::VexdelLineTable(int file_count)
    : stride_(k_first + static_cast<std::size_t>(file_count)), slots_(1024, 0) {}

std::uint64_t VexdelLineTable::hash_at(std::size_t at) const {
  std::uint64_t value;
  std::memcpy(&value, &words_[at], sizeof value);
  return value;
}

bool VexdelLineTable::holds(std::uint32_t entry, std::uint64_t hash, std::uint64_t keyed_hash) const {
  const std::size_t at = record(entry);
  return hash_at(at + k_keyed) == keyed_hash && hash_at(at + k_hash) == hash;
}

std::uint32_t VexdelLineTable::enter(std::uint64_t hash, std::uint64_t keyed_hash) {
  // Files compared share most of their lines, mostly in the same order: the entry made after the one
  // entered last, which lies right beside it, is tried before the slots, which lie anywhere.
  const std::uint32_t after = last_ + 1;
  if (after < count_ && holds(after, hash, keyed_hash)) return last_ = after;
  // The slot is chosen by the keyed hash, which outside text cannot aim at one bucket.
  std::size_t mask_bits = slots_.size() - 1;
  for (std::size_t i = keyed_hash & mask_bits;; i = (i + 1) & mask_bits) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    if ((slot >> 32) == (keyed_hash >> 32) && holds(entry_of(slot), hash, keyed_hash))
      return last_ = entry_of(slot);
  }
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint32_t entry = static_cast<std::uint32_t>(count_);
  const std::size_t at = words_.size();
  words_.resize(at + stride_, static_cast<std::uint32_t>(-1));
  std::memcpy(&words_[at + k_hash], &hash, sizeof hash);
  std::memcpy(&words_[at + k_keyed], &keyed_hash, sizeof keyed_hash);
  words_[at + k_mask] = 0;
  ++count_;
  mask_bits = slots_.size() - 1;
  std::size_t i = keyed_hash & mask_bits;
  while (slots_[i] != 0) i = (i + 1) & mask_bits;
  slots_[i] = slot_of(entry, keyed_hash);
  return last_ = entry;
}

void VexdelLineTable::grow() {
  std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
  std::size_t mask_bits = slots.size() - 1;
  for (std::uint32_t entry = 0; entry < count_; ++entry) {
    const std::uint64_t keyed_hash = hash_at(record(entry) + k_keyed);
    std::size_t i = keyed_hash & mask_bits;
    while (slots[i] != 0) i = (i + 1) & mask_bits;
    slots[i] = slot_of(entry, keyed_hash);
  }
  slots_.swap(slots);
}
