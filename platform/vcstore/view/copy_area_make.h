// An element made through a copy area (cmd_utl_mkelem), kept in step with the repository whatever point its
// process ends at: a note of the name goes into the area's record before the repository changes and goes
// once the record holds the element as the repository does. Opening the area settles the notes that
// processes which ended left behind: the record of the name follows the repository (the element as the view
// selects it, or nothing when the repository never took it).
#ifndef VCSTORE_COPY_AREA_MAKE_H
#define VCSTORE_COPY_AREA_MAKE_H

#include <string>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The table of the notes (for HeldAreaNote).
extern const char* const kMakeNotes;

// Notes that the element at `rel` (below the copy-area root) is being made; the note's id.
long long note_area_make(storecommon::SqliteDb& area, const std::string& rel);
// The record holds the element as the repository does: the note goes.
void forget_area_make(storecommon::SqliteDb& area, long long note);
// The record of `rel` (and of the names below it) as the repository has it now, for the view of the copy
// area: the element's version the view selects (the version a checkout of the view started from), or no
// record when the repository has no element there.
void record_as_in_repository(storecommon::SqliteDb& area, const std::string& rel);

// Settles the notes of makes whose process no longer runs (or is this one, between calls). Called as the
// area is opened. True when the area held no note of a make at all.
bool settle_area_makes(storecommon::SqliteDb& area, const std::string& root);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_MAKE_H
