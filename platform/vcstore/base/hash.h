// hash: hash tables keyed by texts (hash_str_) or by fixed-length byte keys (hash_flen_). Every table keeps
// its entries in insertion order, and scans (hash_str_next, hash_flen_next) give them in that order. Each
// entry owns a copy of its key and a value slot of the table's value size (zero-filled when made, aligned
// for any type, never smaller than a pointer); a slot stays where it is until its entry is removed. A
// table is used by one thread at a time.
#ifndef VCSTORE_HASH_H
#define VCSTORE_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hash_table_s* hash_table_t;
typedef struct hash_scan_s* hash_scan_t;  // a scan position; NULL before the first step

typedef uint64_t (*hash_fn_t)(const void* key, size_t key_length);
typedef int (*hash_eq_fn_t)(const void* a, const void* b, size_t key_length);  // non-zero when equal

// A table of text keys. `buckets` sizes the first table (it grows as needed); `value_size` 0 with
// `set_only` non-zero makes a set (entries carry no value slot). NULL when out of memory.
hash_table_t hash_str_create(size_t buckets, size_t value_size, int set_only);
// Enters a key: non-zero when it was present already. `*stored_key` (when not NULL) receives the table's
// copy, `*value` (when not NULL) the entry's slot. Answers -1 when out of memory.
int hash_str_enter(hash_table_t table, const char* key, const char** stored_key, void** value);
// Non-zero when the key is present, with its copy and slot.
int hash_str_lookup(hash_table_t table, const char* key, const char** stored_key, void** value);
// Removes the key: non-zero when it was present.
int hash_str_free(hash_table_t table, const char* key);
// The next entry of a scan: non-zero while entries remain. Start with *scan NULL; the scan ends itself when
// it answers 0, else end it with hash_term_scan. Entries removed during a scan are skipped.
int hash_str_next(hash_table_t table, hash_scan_t* scan, const char** key, void** value);
// The number of entries.
size_t hash_str_count(hash_table_t table);

// A table of `key_length`-byte keys compared byte for byte (or by the given functions). `flags` changes
// nothing here.
hash_table_t hash_flen_create(size_t buckets, size_t value_size, int flags, size_t key_length);
hash_table_t hash_flen_create_with_fns(size_t buckets, size_t value_size, int flags, size_t key_length,
                                       hash_fn_t hash, hash_eq_fn_t equal);
int hash_flen_enter(hash_table_t table, const void* key, const void** stored_key, void** value);
int hash_flen_lookup(hash_table_t table, const void* key, const void** stored_key, void** value);
int hash_flen_free(hash_table_t table, const void* key);
int hash_flen_next(hash_table_t table, hash_scan_t* scan, const void** key, void** value);

// Tables always grow and always keep insertion order; these two only confirm it (0).
int hash_set_dynamic(hash_table_t table, int factor);
int hash_set_order(hash_table_t table, size_t buckets, size_t value_size, int flags);
// Ends a scan that has not run out and sets *scan to NULL.
void hash_term_scan(hash_scan_t* scan);
// Diagnostics, printed as trace echoes (kind 8): every entry in order ("<n>: <key>", byte keys in
// hexadecimal), or the counts ("entries <n>, buckets <b>, value size <v>").
void hash_dump(hash_table_t table);
void hash_dump_stats(hash_table_t table);
// Frees the table with every key copy and value slot. Its scans must have ended.
void hash_delete_ht(hash_table_t table);

#ifdef __cplusplus
}
#endif

#endif
