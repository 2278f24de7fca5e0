/*
 * Implements the tables as a list that owns the entries in insertion order, plus an index from key
 * to list position. Text and fixed-length calls both turn their key into a std::string and share
 * the same enter, lookup, remove and scan steps. Entering appends to the list and then indexes the
 * new position. Removing always clears the index, but while a scan is open the list entry is only
 * marked. The end of the last open scan sweeps out marked entries, so list and index may differ in
 * size until then.
 */
#include "platform/vcstore/base/hash.h"

#include "platform/vcstore/base/imsg.h"

#include <cstddef>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace {

struct Entry {
  std::string key;
  // Null when the table's value size is 0; otherwise raw storage whose contents the table never
  // interprets.
  std::unique_ptr<std::max_align_t[]> value;
  bool removed = false;
};

using EntryList = std::list<Entry>;

// Keys that the equality function calls equal must also hash alike, or the index may miss an
// entry. Text tables pass no functions and use the standard ones.
struct KeyHash {
  hash_fn_t fn;
  size_t operator()(const std::string& k) const {
    return fn ? static_cast<size_t>(fn(k.data(), k.size())) : std::hash<std::string>()(k);
  }
};

struct KeyEq {
  hash_eq_fn_t fn;
  bool operator()(const std::string& a, const std::string& b) const {
    // Passing one length is enough because all keys of a fixed-length table have key_length bytes.
    return fn ? fn(a.data(), b.data(), a.size()) != 0 : a == b;
  }
};

}  // namespace

struct hash_table_s {
  size_t value_size;  // 0 for a set
  size_t key_length;  // 0 for text keys
  EntryList entries;  // insertion order
  // Storing list iterators works because std::list keeps them valid while other entries come and
  // go, and a rehash moves only the index.
  std::unordered_map<std::string, EntryList::iterator, KeyHash, KeyEq> index;
  int scans = 0;  // scans under way: removed entries stay in the list until none is
  size_t removed = 0;

  hash_table_s(size_t buckets, size_t value, size_t key_len, hash_fn_t h, hash_eq_fn_t e)
      : value_size(value), key_length(key_len), index(buckets ? buckets : 16, KeyHash{h}, KeyEq{e}) {}
};

struct hash_scan_s {
  hash_table_t table;
  // The entry to look at on the next step, so it may be marked removed between two steps.
  EntryList::iterator next;
};

namespace {

// Rounds a value size up to whole max_align_t units, with at least a pointer's room. If a unit is
// 32 bytes, a 40-byte value takes (40 + 31) / 32 = 2 units.
size_t slot_units(size_t value_size) {
  size_t bytes = value_size < sizeof(void*) ? sizeof(void*) : value_size;
  return (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
}

hash_table_t create(size_t buckets, size_t value_size, size_t key_length, hash_fn_t h, hash_eq_fn_t e) {
  // Limits only the starting size; the index can still grow past it.
  if (buckets > (size_t{1} << 24)) buckets = size_t{1} << 24;
  try {
    return new hash_table_s(buckets, value_size, key_length, h, e);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int enter(hash_table_t t, const std::string& key, const void** stored_key, void** value) {
  if (!t) return -1;
  auto found = t->index.find(key);
  if (found != t->index.end()) {
    if (stored_key) *stored_key = found->second->key.data();
    if (value) *value = found->second->value.get();
    return 1;
  }
  try {
    // Built outside the list, so a failed allocation here leaves the table as it was.
    Entry entry;
    entry.key = key;
    if (t->value_size) {
      size_t units = slot_units(t->value_size);
      entry.value.reset(new std::max_align_t[units]);
      std::memset(entry.value.get(), 0, units * sizeof(std::max_align_t));
    }
    t->entries.push_back(std::move(entry));
    auto it = std::prev(t->entries.end());
    try {
      t->index.emplace(it->key, it);
    } catch (...) {
      // Takes the entry back out so that list and index agree; the outer handler then turns
      // bad_alloc into -1.
      t->entries.pop_back();
      throw;
    }
    if (stored_key) *stored_key = it->key.data();
    if (value) *value = it->value.get();
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int lookup(hash_table_t t, const std::string& key, const void** stored_key, void** value) {
  if (!t) return 0;
  auto found = t->index.find(key);
  if (found == t->index.end()) return 0;
  if (stored_key) *stored_key = found->second->key.data();
  if (value) *value = found->second->value.get();
  return 1;
}

// Does nothing while any scan is open, since that scan's position may be a marked entry. The
// removed count spares a walk of the list when there is nothing to sweep.
void drop_removed(hash_table_t t) {
  if (t->scans > 0 || t->removed == 0) return;
  t->entries.remove_if([](const Entry& e) { return e.removed; });
  t->removed = 0;
}

int remove(hash_table_t t, const std::string& key) {
  if (!t) return 0;
  auto found = t->index.find(key);
  if (found == t->index.end()) return 0;
  // Copied first, because erasing from the index invalidates found.
  EntryList::iterator it = found->second;
  // Unindexed even during a scan, so lookups miss the key at once and entering it again appends a
  // fresh entry at the end.
  t->index.erase(found);
  if (t->scans > 0) {
    it->removed = true;  // a scan may stand on it
    ++t->removed;
  } else {
    t->entries.erase(it);
  }
  return 1;
}

int next(hash_table_t t, hash_scan_t* scan, const void** key, void** value) {
  if (!t || !scan) return 0;
  if (!*scan) {
    auto* s = new (std::nothrow) hash_scan_s{t, t->entries.begin()};
    if (!s) return 0;
    // Counted once per scan object; hash_term_scan takes it back, and removals are deferred in
    // between.
    ++t->scans;
    *scan = s;
  }
  hash_scan_s* s = *scan;
  while (s->next != t->entries.end() && s->next->removed) ++s->next;
  if (s->next == t->entries.end()) {
    // Leaves *scan null, so calling again after a 0 answer starts over from the first entry.
    hash_term_scan(scan);
    return 0;
  }
  if (key) *key = s->next->key.data();
  if (value) *value = s->next->value.get();
  // Moves on before returning, so the scan already stands past the entry it hands out.
  ++s->next;
  return 1;
}

// Copies exactly key_length bytes, zero bytes included, so the caller's key must be at least that
// long.
std::string flen_key(hash_table_t t, const void* key) {
  return key ? std::string(static_cast<const char*>(key), t->key_length) : std::string(t->key_length, '\0');
}

}  // namespace

extern "C" {

hash_table_t hash_str_create(size_t buckets, size_t value_size, int set_only) {
  return create(buckets, set_only ? 0 : value_size, 0, nullptr, nullptr);
}

int hash_str_enter(hash_table_t table, const char* key, const char** stored_key, void** value) {
  return enter(table, key ? key : "", reinterpret_cast<const void**>(stored_key), value);
}

int hash_str_lookup(hash_table_t table, const char* key, const char** stored_key, void** value) {
  return lookup(table, key ? key : "", reinterpret_cast<const void**>(stored_key), value);
}

int hash_str_free(hash_table_t table, const char* key) { return remove(table, key ? key : ""); }

int hash_str_next(hash_table_t table, hash_scan_t* scan, const char** key, void** value) {
  return next(table, scan, reinterpret_cast<const void**>(key), value);
}

// Counts the index, not the list, which may still hold marked entries.
size_t hash_str_count(hash_table_t table) { return table ? table->index.size() : 0; }

hash_table_t hash_flen_create(size_t buckets, size_t value_size, int flags, size_t key_length) {
  return hash_flen_create_with_fns(buckets, value_size, flags, key_length, nullptr, nullptr);
}

hash_table_t hash_flen_create_with_fns(size_t buckets, size_t value_size, int flags, size_t key_length,
                                       hash_fn_t hash, hash_eq_fn_t equal) {
  (void)flags;
  // A length of 0 is how the table records text keys, so it cannot serve as a byte-key length.
  if (key_length == 0) return nullptr;
  return create(buckets, value_size, key_length, hash, equal);
}

int hash_flen_enter(hash_table_t table, const void* key, const void** stored_key, void** value) {
  return table ? enter(table, flen_key(table, key), stored_key, value) : -1;
}

int hash_flen_lookup(hash_table_t table, const void* key, const void** stored_key, void** value) {
  return table ? lookup(table, flen_key(table, key), stored_key, value) : 0;
}

int hash_flen_free(hash_table_t table, const void* key) {
  return table ? remove(table, flen_key(table, key)) : 0;
}

int hash_flen_next(hash_table_t table, hash_scan_t* scan, const void** key, void** value) {
  return next(table, scan, key, value);
}

int hash_set_dynamic(hash_table_t, int) { return 0; }
int hash_set_order(hash_table_t, size_t, size_t, int) { return 0; }

// Also called by next when a scan runs out. The scan count must drop before drop_removed runs, as
// that returns early while the count is above 0.
void hash_term_scan(hash_scan_t* scan) {
  if (!scan || !*scan) return;
  hash_table_t t = (*scan)->table;
  delete *scan;
  *scan = nullptr;
  --t->scans;
  drop_removed(t);
}

void hash_dump(hash_table_t table) {
  if (!table) return;
  size_t n = 0;
  for (const Entry& e : table->entries) {
    // Skipped before n advances, so the printed numbers run without gaps over the live entries.
    if (e.removed) continue;
    std::string key;
    if (table->key_length == 0) {
      key = e.key;
    } else {
      static const char kDigits[] = "0123456789abcdef";
      // High half first: byte 0xab gives digits 10 and 11, printed as "ab".
      for (unsigned char c : e.key) key += {kDigits[c >> 4], kDigits[c & 15]};
    }
    imsg_print(IMSG_KIND_TRACE, "%zu: %s\n", IMSG_NO_CATALOGUE, n++, key.c_str());
  }
}

void hash_dump_stats(hash_table_t table) {
  if (!table) return;
  imsg_print(IMSG_KIND_TRACE, "entries %zu, buckets %zu, value size %zu\n", IMSG_NO_CATALOGUE,
             table->index.size(), table->index.bucket_count(), table->value_size);
}

// Frees the slots as plain storage; whatever a stored value points to remains the caller's to
// release.
void hash_delete_ht(hash_table_t table) { delete table; }

}  // extern "C"
