// A sequence of record ids (or other 64-bit integers) in few bytes each, for the ids of a query's rows in the
// query's order, which a result set takes once when it runs and keeps between calls (ad_result_set.h).
//
// Each value is kept as its difference from the value before it, zigzag-encoded in groups of seven bits: one
// byte for a difference below 64 either way (ids in their own order), three below 2^20 (the ids of up to a
// million records in another order), at most five for any two ids below 2^31 and ten in all. The values
// come in blocks of kBlock whose first value is kept whole, so that a stretch is read from the start of its
// block: a read costs at most kBlock values more than it gives.
#ifndef ZRSTORE_COMPACT_IDS_H
#define ZRSTORE_COMPACT_IDS_H

#include <cstddef>
#include <vector>

namespace zrstore {

class CompactIds {
 public:
  static constexpr size_t kBlock = 128;

  void push_back(long long value);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The value at `index` (below size()).
  long long at(size_t index) const;
  // Appends the values from `first` on, at most `count` of them, to `out`.
  void read(size_t first, size_t count, std::vector<long long>& out) const;
  // Gives back what the growth left unused, once every value is in.
  void shrink_to_fit();
  // The bytes held.
  size_t memory() const { return bytes_.capacity() + blocks_.capacity() * sizeof(size_t); }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<size_t> blocks_;  // where each block's first value starts in bytes_
  size_t size_ = 0;
  long long last_ = 0;
};

}  // namespace zrstore

#endif  // ZRSTORE_COMPACT_IDS_H
