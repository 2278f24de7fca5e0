// The dynamic property names of a property request of either server: property id -> (namespace, local
// name). The n-th name sent gets the id 1000000 + n, so the ids are dense and rise in the order sent: the
// table is a vector indexed by id - 1000000, and a lookup is a range check and an index.
#ifndef TAVCOMMON_DYNAMIC_PROP_TABLE_H
#define TAVCOMMON_DYNAMIC_PROP_TABLE_H

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace TavCommon {

class DynamicPropTable {
 public:
  typedef std::pair<Kesh::XmlTag::NsId, Kesh::UString> Entry;

  // The id of the first name a request sends.
  static constexpr int FIRST_ID = 1000000;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(std::size_t count) { entries_.reserve(count); }

  // A new entry under the next id (FIRST_ID + size() before the call), holding NO_NS and the empty name
  // for the caller to fill in.
  Entry& append() {
    // The name is made in place: a text made apart would be copied in.
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(Kesh::XmlTag::NO_NS),
                          std::forward_as_tuple());
    return entries_.back();
  }
  // Drops the entry append gave last.
  void drop_last() { entries_.pop_back(); }

  // The entry of an id, or nullptr for an id the table has no name for.
  const Entry* find(int id) const {
    const long long index = static_cast<long long>(id) - FIRST_ID;
    return index >= 0 && index < static_cast<long long>(entries_.size()) ? &entries_[index] : nullptr;
  }
  std::size_t count(int id) const { return find(id) != nullptr ? 1 : 0; }
  // The entry of an id; throws std::out_of_range for an id the table has no name for.
  const Entry& at(int id) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace TavCommon

#endif
