// Enumerating a repository's objects of one kind in batches (the type lists of a repository). A cursor is
// opened on a repository and walks the objects present when it was opened, in id order; each
// vob_ob_next_objs hands out the next batch. The call that finds nothing more frees the cursor, sets it to
// NULL and carries no entries, so a walk ends with one call that hands out nothing.
//
// Test aid: the setting VCSTORE_EMPTY_BATCHES=N makes the first N calls on every cursor opened afterwards
// hand out nothing while the cursor stays open, as a repository server that answers before it has read
// anything does.
#ifndef VCSTORE_VOB_OB_CURSOR_H
#define VCSTORE_VOB_OB_CURSOR_H

#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vob_ob_cursor_s* vob_ob_cursor_t;

// The largest batch a call hands out.
enum { VOB_OB_MAX_BATCH = 1024 };

// A new cursor on the repository: 0; 1072 without a handle or a place for the cursor.
int vob_ob_open_cursor(vob_vob_h_t vobh, vob_ob_cursor_t* cursor);
// The next batch of at most `max` (1 to VOB_OB_MAX_BATCH) ids of objects of kind `mtype` into `dbids`, their
// number into `count`. 0; 1072 for a NULL or closed cursor, a bad `max` or a missing output; a failure
// leaves the cursor open.
int vob_ob_next_objs(vob_vob_h_t vobh, int mtype, vob_ob_cursor_t* cursor, int max, vob_dbid_t* dbids,
                     int* count);
// Frees an open cursor and sets it to NULL; a NULL cursor is left alone.
void vob_ob_close_cursor(vob_ob_cursor_t* cursor);

#ifdef __cplusplus
}
#endif

#endif
