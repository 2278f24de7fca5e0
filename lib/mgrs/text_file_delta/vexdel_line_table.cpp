#include "lib/mgrs/text_file_delta/vexdel_line_table.h"

VexdelLineTable::VexdelLineTable(int file_count) : stride_(file_count + 1), slots_(1024, 0) {}

std::uint32_t VexdelLineTable::enter(std::uint64_t hash, std::uint64_t keyed_hash) {
  // The slot is chosen by the keyed hash, which outside text cannot aim at one bucket.
  std::size_t mask_bits = slots_.size() - 1;
  for (std::size_t i = keyed_hash & mask_bits;; i = (i + 1) & mask_bits) {
    std::uint32_t slot = slots_[i];
    if (slot == 0) break;
    if (keyed_hashes_[slot - 1] == keyed_hash && hashes_[slot - 1] == hash) return slot - 1;
  }
  if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
  std::uint32_t entry = static_cast<std::uint32_t>(hashes_.size());
  hashes_.push_back(hash);
  keyed_hashes_.push_back(keyed_hash);
  words_.push_back(0);
  words_.insert(words_.end(), stride_ - 1, -1);
  mask_bits = slots_.size() - 1;
  std::size_t i = keyed_hash & mask_bits;
  while (slots_[i] != 0) i = (i + 1) & mask_bits;
  slots_[i] = entry + 1;
  return entry;
}

void VexdelLineTable::grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  std::size_t mask_bits = slots.size() - 1;
  for (std::size_t entry = 0; entry < keyed_hashes_.size(); ++entry) {
    std::size_t i = keyed_hashes_[entry] & mask_bits;
    while (slots[i] != 0) i = (i + 1) & mask_bits;
    slots[i] = static_cast<std::uint32_t>(entry + 1);
  }
  slots_.swap(slots);
}
