// What was read inside a connection's read snapshot, kept in bulk for the rest of that snapshot: small
// facts about many objects (a version's branch and number, that an object has no links), for a walk that
// reads every version of a long branch while it writes them and asks the same of each again afterwards.
// SnapshotMemo keeps whole rows of the last few objects instead.
//
// An entry holds only while the connection's snapshot serial is the one it was read under and the
// snapshot is open; serials are never reused, by any connection, so an entry never outlives its snapshot.
// Outside a snapshot nothing is kept or found, and a look-up made there lets go of everything kept before;
// so does release_snapshot_tables, which the users call as their snapshots end.
// Entries are kept per snapshot, for the two snapshots used last (a walk may read two repositories in
// turn); at most `Capacity` entries a snapshot: when it is full, what it held is dropped and it fills again.
// A found entry stays valid until the next keep. Callers serialise its use (the stand-ins use it under their
// lock).
#ifndef STORECOMMON_SNAPSHOT_TABLE_H
#define STORECOMMON_SNAPSHOT_TABLE_H

#include "platform/storecommon/sqlite_db.h"

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

namespace storecommon {

// The hash of a table's key: a number, or a pair or tuple of numbers.
struct SnapshotTableHash {
  template <class T>
  size_t operator()(const T& value) const {
    return std::hash<T>()(value);
  }
  template <class... T>
  size_t operator()(const std::tuple<T...>& value) const {
    return std::apply([this](const T&... part) { return combine({(*this)(part)...}); }, value);
  }
  template <class A, class B>
  size_t operator()(const std::pair<A, B>& value) const {
    return combine({(*this)(value.first), (*this)(value.second)});
  }

 private:
  static size_t combine(std::initializer_list<size_t> parts) {
    size_t h = 0;
    for (size_t p : parts) h = (h ^ p) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return h;
  }
};

// Every table there is, with the call that lets go of what it keeps.
inline std::vector<std::pair<void*, void (*)(void*)>>& snapshot_tables() {
  static auto* all = new std::vector<std::pair<void*, void (*)(void*)>>();
  return *all;
}

// Lets every table go of what it keeps: the reads its users make in snapshots are over for now (the memory
// goes back at once instead of with the next look-up). Under the users' lock.
inline void release_snapshot_tables() {
  for (const auto& table : snapshot_tables()) table.second(table.first);
}

template <class Key, class Value, size_t Capacity = 131072>
class SnapshotTable {
 public:
  SnapshotTable() {
    snapshot_tables().emplace_back(this, [](void* table) { static_cast<SnapshotTable*>(table)->drop_all(); });
  }
  ~SnapshotTable() {
    auto& all = snapshot_tables();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (it->first == this) {
        all.erase(it);
        break;
      }
    }
  }
  SnapshotTable(const SnapshotTable&) = delete;
  SnapshotTable& operator=(const SnapshotTable&) = delete;

  // The value kept for the key in the connection's open snapshot; null when none is.
  const Value* find(const SqliteDb& db, const Key& key) {
    if (!db.in_read_snapshot()) {
      drop_all();
      return nullptr;
    }
    Slot* slot = slot_of(db.read_snapshot_serial());
    if (slot == nullptr || slot->cells.empty()) return nullptr;
    const Cell& cell = slot->cells[position(*slot, key)];
    return cell.full ? &cell.value : nullptr;
  }

  void keep(const SqliteDb& db, const Key& key, const Value& value) {
    if (!db.in_read_snapshot()) return;
    Slot& slot = slot_for(db.read_snapshot_serial());
    if (slot.size >= Capacity) release(slot);
    // At most half full, so that a look-up meets an empty cell soon.
    if ((slot.size + 1) * 2 > slot.cells.size()) grow(slot);
    Cell& cell = slot.cells[position(slot, key)];
    if (!cell.full) {
      cell.full = true;
      cell.key = key;
      ++slot.size;
    }
    cell.value = value;
  }

 private:
  struct Cell {
    bool full = false;
    Key key{};
    Value value{};
  };
  // What one snapshot kept, in open addressing (a power of two of cells); serial 0: unused (serials start
  // at 1).
  struct Slot {
    unsigned long long serial = 0;
    unsigned long long used = 0;
    std::vector<Cell> cells;
    size_t size = 0;
  };
  static constexpr size_t kSlots = 2;

  // The cell holding the key, or the empty cell where it would go.
  static size_t position(const Slot& slot, const Key& key) {
    size_t h = SnapshotTableHash()(key);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    const size_t mask = slot.cells.size() - 1;
    for (size_t at = h & mask;; at = (at + 1) & mask) {
      const Cell& cell = slot.cells[at];
      if (!cell.full || cell.key == key) return at;
    }
  }

  static void grow(Slot& slot) {
    std::vector<Cell> old;
    old.swap(slot.cells);
    slot.cells.resize(old.empty() ? 64 : old.size() * 2);
    for (Cell& cell : old) {
      if (!cell.full) continue;
      slot.cells[position(slot, cell.key)] = std::move(cell);
    }
  }

  static void release(Slot& slot) {
    std::vector<Cell>().swap(slot.cells);
    slot.size = 0;
  }

  Slot* slot_of(unsigned long long serial) {
    for (Slot& s : slots_) {
      if (s.serial == serial) {
        s.used = ++clock_;
        return &s;
      }
    }
    return nullptr;
  }

  // The snapshot's slot, made in place of the one used longest ago when it has none.
  Slot& slot_for(unsigned long long serial) {
    if (Slot* s = slot_of(serial)) return *s;
    Slot* oldest = &slots_[0];
    for (Slot& s : slots_)
      if (s.used < oldest->used) oldest = &s;
    release(*oldest);
    oldest->serial = serial;
    oldest->used = ++clock_;
    any_ = true;
    return *oldest;
  }

  void drop_all() {
    if (!any_) return;
    for (Slot& s : slots_) {
      s.serial = 0;
      s.used = 0;
      release(s);
    }
    any_ = false;
  }

  std::array<Slot, kSlots> slots_{};
  unsigned long long clock_ = 0;
  bool any_ = false;
};

}  // namespace storecommon

#endif  // STORECOMMON_SNAPSHOT_TABLE_H
