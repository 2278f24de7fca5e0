// What was read inside a connection's read snapshot, kept for the rest of that snapshot: nothing the
// connection reads can change while its snapshot is open, so the same look-up made again by the next call
// on the same object is answered from here. An entry holds only while the connection's snapshot serial is
// the one it was read under and the snapshot is open; serials are never reused, by any connection, so an
// entry never outlives its snapshot. Outside a snapshot nothing is kept or found. A few entries, replaced
// in turn: meant for the same object looked up by consecutive calls. Callers serialise its use (the
// stand-ins use it under their lock).
#ifndef STORECOMMON_SNAPSHOT_MEMO_H
#define STORECOMMON_SNAPSHOT_MEMO_H

#include "platform/storecommon/sqlite_db.h"

#include <array>
#include <cstddef>

namespace storecommon {

template <class Key, class Value, size_t N = 16>
class SnapshotMemo {
 public:
  // The value kept for the key in the connection's open snapshot; null when none is.
  const Value* find(const SqliteDb& db, const Key& key) const {
    if (!db.in_read_snapshot()) return nullptr;
    for (const Entry& e : entries_)
      if (e.serial == db.read_snapshot_serial() && e.key == key) return &e.value;
    return nullptr;
  }

  void keep(const SqliteDb& db, const Key& key, const Value& value) {
    if (!db.in_read_snapshot()) return;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % N;
    e.serial = db.read_snapshot_serial();
    e.key = key;
    e.value = value;
  }

 private:
  struct Entry {
    unsigned long long serial = 0;  // 0: empty (serials start at 1)
    Key key{};
    Value value{};
  };
  std::array<Entry, N> entries_{};
  size_t next_ = 0;
};

}  // namespace storecommon

#endif  // STORECOMMON_SNAPSHOT_MEMO_H
