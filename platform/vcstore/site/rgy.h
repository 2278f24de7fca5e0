// rgy_: the registry of the site. Entries are opaque handles read field by field by number:
//
//   kind 0 view object   3 host, 5 storage (copy-area root), 14 view uuid, 18 kind words, 23 owner
//   kind 1 view tag      1 region, 2 global path, 3 host, 10 tag, 11 comment, 14 view uuid, 23 owner
//   kind 2 VOB object    3 host, 5 host path (storage), 15 family uuid, 16 replica uuid, 18 kind words
//   kind 3 VOB tag       1 region, 2 global path, 3 host, 6 "public" or "private", 7 mount options, 10 tag,
//                        11 comment, 16 replica uuid
//   kind 4 region        10 name, 11 comment
//
// A missing global path reads "<no-gpath>". VOB tags are in the backslash form ("\sample"); a find by the
// VOB tag (kind 3, field 10) takes it in either separator form.
// Walks and finds go through a cursor (0 before the first call): each call hands out the next batch of up
// to `max` (at least 1) entries; the call that finds nothing more closes the cursor (sets it to 0) and
// carries no entries. A find that matches nothing closes the cursor at once. Every entry handed out is the
// caller's, released with rgy_delete_entry; the entries of a walk are those present when the cursor was
// opened.
#ifndef VCSTORE_RGY_H
#define VCSTORE_RGY_H

#include "platform/tbs/tbs_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rgy_entry_s* rgy_entry_t;
typedef struct rgy_cursor_s* rgy_cursor_t;

enum { RGY_VIEW_OBJECT = 0, RGY_VIEW_TAG = 1, RGY_VOB_OBJECT = 2, RGY_VOB_TAG = 3, RGY_REGION = 4 };

// The region names stay valid for the life of the process.
int rgy_get_default_region(const char** region);
// Makes an existing region the default of this process only: 0, or 1002.
int rgy_set_process_default_region(const char* region);

// `region` NULL or empty: every region (object entries belong to none).
int rgy_get_entry(int kind, int flags, const char* region, rgy_cursor_t* cursor, int max,
                  rgy_entry_t* entries, int* count);
int rgy_findbystring_entry(int kind, int flags, const char* region, int field, const char* value,
                           rgy_cursor_t* cursor, int max, rgy_entry_t* entries, int* count);
int rgy_findbyuuid_entry(int kind, int flags, const char* region, int field, const tbs_uuid_t* uuid,
                         rgy_cursor_t* cursor, int max, rgy_entry_t* entries, int* count);
int rgy_close_cursor(rgy_cursor_t* cursor);

// Field reads: 0; 1002 for a field the entry lacks; 1072 for a buffer too small or a NULL argument.
int rgy_getstring_from_entry(rgy_entry_t entry, int field, size_t size, char* buffer);
// The text lives as long as the entry.
int rgy_getstring_from_entry_const(rgy_entry_t entry, int field, const char** text);
int rgy_getuuid_from_entry(rgy_entry_t entry, int field, tbs_uuid_t* uuid);
int rgy_getuuid_from_entry_fast(rgy_entry_t entry, int field, tbs_uuid_t* uuid);
void rgy_delete_entry(rgy_entry_t entry);

#ifdef __cplusplus
}
#endif

#endif
