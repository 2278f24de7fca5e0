// A ddiff set: the listings of N versions of one directory read at once, listing 0 being the base, and
// walked to learn, for every entry of the base, what happened to it in every other listing, and which
// entries the other listings added.
//
// The life of a set: `ddiff_set_open`, `ddiff_set_compare` (once), then `ddiff_set_rewind` and
// `ddiff_set_next` until done, possibly several times, and `ddiff_set_close`.
//
// All entries of all listings live in one array, sorted by name and listing. Comparing moves the complete
// groups (an entry of the same name, or else of the same object, in every listing in listing order) to the
// front; the walk then goes forward from the current entry only.
#ifndef MGRS_COMPARE_MERGE_DDIFF_SET_H
#define MGRS_COMPARE_MERGE_DDIFF_SET_H

#include "lib/mgrs/compare_merge/ddiff_listing.h"

enum ddiff_event_type {
  DDIFF_UNCHANGED = 0,
  DDIFF_RENAMED = 1,
  DDIFF_INSERTED = 2,
  DDIFF_DELETED = 3,
  DDIFF_OTHER_OBJECT = 4,  // a different object under the same name
};

struct ddiff_event {
  int type;
  ddiff_entry* base;   // none for an insertion
  ddiff_entry* other;  // none for a deletion
  int listing;         // the listing of the other side
};

struct ddiff_set;

// Reads the N listings; `*header_texts` gets the set's array of their header texts. 0 done, 1 failed.
int ddiff_set_open(int listing_count, const char* const* paths, char*** header_texts, ddiff_set** set);

// Sorts the set and, unless `*identical` comes back 1 (every entry has its equal in every listing), arranges
// it for the walk. 0.
int ddiff_set_compare(ddiff_set* set, int* identical);

// Clears every used flag and starts the walk over. 0.
int ddiff_set_rewind(ddiff_set* set);

// The next event, or `*done` set at the end (the walk then starts over). 1 on an inconsistent set.
int ddiff_set_next(ddiff_set* set, int* done, ddiff_event* event);

// Frees the set and everything read into it. 0.
int ddiff_set_close(ddiff_set* set);

#endif
