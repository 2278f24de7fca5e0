// A look-up of definitions by name over a list that no longer changes: a small open-addressing table of
// positions in the list, hashed on the name's length and three of its characters, so that a look-up compares
// one or two names instead of scanning the list. It finds what a scan from the front finds: the first
// definition of the name, or null.
#ifndef ZRSTORE_NAME_INDEX_H
#define ZRSTORE_NAME_INDEX_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zrstore {

// Whether two definition names are the same: equal lengths, then the units compared at once.
inline bool same_name(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

class NameIndex {
 public:
  // Indexes the list; the list must stay as it is while the index is used with it.
  template <class Def>
  void build(const std::vector<const Def*>& defs) {
    slots_.clear();
    count_ = defs.size();
    bits_ = 3;
    while ((size_t{1} << bits_) < 2 * count_) ++bits_;
    slots_.assign(size_t{1} << bits_, kEmpty);
    for (size_t i = 0; i < defs.size(); ++i) {
      size_t slot = first_slot(defs[i]->GetName());
      while (slots_[slot] != kEmpty && !same_name(defs[slots_[slot]]->GetName(), defs[i]->GetName()))
        slot = (slot + 1) & (slots_.size() - 1);
      if (slots_[slot] == kEmpty) slots_[slot] = static_cast<int32_t>(i);  // else an earlier one has the name
    }
  }

  // Whether the index was built over a list of this length.
  bool covers(size_t count) const { return !slots_.empty() && count_ == count; }

  // The first definition of the name in the list the index was built over, or null.
  template <class Def>
  const Def* find(const std::vector<const Def*>& defs, const std::u16string& name) const {
    for (size_t slot = first_slot(name);; slot = (slot + 1) & (slots_.size() - 1)) {
      const int32_t at = slots_[slot];
      if (at == kEmpty) return nullptr;
      if (same_name(defs[static_cast<size_t>(at)]->GetName(), name)) return defs[static_cast<size_t>(at)];
    }
  }

 private:
  static constexpr int32_t kEmpty = -1;

  size_t first_slot(const std::u16string& name) const {
    const size_t length = name.size();
    uint32_t h = static_cast<uint32_t>(length);
    if (length != 0) h = ((h * 31 + name[0]) * 31 + name[length - 1]) * 31 + name[length / 2];
    return (h * 0x9E3779B1u) >> (32 - bits_);
  }

  std::vector<int32_t> slots_;  // positions in the list; kEmpty where none; at least half empty
  size_t count_ = 0;
  unsigned bits_ = 3;
};

}  // namespace zrstore

#endif  // ZRSTORE_NAME_INDEX_H
