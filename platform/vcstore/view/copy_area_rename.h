// A move in a copy area, kept in step with the repository and the disk whatever point its process ends at.
// A note of the move goes into the area's record before the repository changes; once the repository took the
// move, the record takes the new names, the disk is renamed, the load scopes follow and the note goes.
// Opening the area settles the notes that processes which ended left behind, by what the repository holds:
// a move the repository took is finished (disk, record, scopes), one it never took leaves the area as it was.
#ifndef VCSTORE_COPY_AREA_RENAME_H
#define VCSTORE_COPY_AREA_RENAME_H

#include <functional>
#include <string>
#include <vector>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The table of the notes (for HeldAreaNote).
extern const char* const kMoveNotes;

// Notes the coming move of the element with that oid from `from` to `to` (paths below the copy-area root);
// the note's id. Made before the repository changes.
long long note_area_move(storecommon::SqliteDb& area, const std::string& from, const std::string& to,
                         const std::string& element_oid);
// The move is over (done, or refused before the repository took it): the note goes.
void forget_area_move(storecommon::SqliteDb& area, long long note);

// Once the repository took the move: renames `from` to `to` on disk and, with everything recorded below it,
// in the area's record, where rows still recorded at `to` (an element that moved away while its file was
// not on the disk) go first; `record` (may be empty) writes its own changes of the record in the same
// transaction. A name whose file is not on the disk (a web view's file after its check-in) moves in the
// record alone. True when the disk was renamed; false with the record's names as they were when another
// file holds `to` on the disk or the disk refuses the rename.
bool rename_in_area(storecommon::SqliteDb& area, const std::string& root, const std::string& from,
                    const std::string& to, const std::function<void()>& record);

// Settles the notes of moves whose process no longer runs (or is this one, between calls). Called as the
// area is opened. True when the area held no note of a move at all.
bool settle_area_renames(storecommon::SqliteDb& area, const std::string& root);

// The record's loaded name `rel` and everything below it go.
void forget_loaded_in_area(storecommon::SqliteDb& area, const std::string& rel);
// The record's loaded names `from` and everything below it take the name `to`.
void rename_loaded_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to);
// The scopes `from` and those below it in the list take the name `to`; false when none did.
bool rename_scope_paths(std::vector<std::string>& scopes, const std::string& from, const std::string& to);
// The load scopes `from` and those below it of the area's view (its config spec's load rules) take the name
// `to`.
void rename_scopes_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_RENAME_H
