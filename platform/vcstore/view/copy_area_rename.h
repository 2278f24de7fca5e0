// A name change in a copy area, kept in step with the area's record of loaded names whatever point the
// process ends at: the record takes the new names together with a note of the change before the disk does,
// the note goes once the disk did, and opening the area settles the notes that processes which ended left
// behind (the record follows the disk).
#ifndef VCSTORE_COPY_AREA_RENAME_H
#define VCSTORE_COPY_AREA_RENAME_H

#include <string>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// Renames `from` to `to` (paths below the copy-area root `root`) on disk and, with everything recorded below
// it, in the area's record. False, with nothing changed, when the disk refuses the rename.
bool rename_in_area(storecommon::SqliteDb& area, const std::string& root, const std::string& from,
                    const std::string& to);

// Settles the notes of renames whose process no longer runs (or is this one, between calls): a rename the
// disk never saw is taken back from the record. Called as the area is opened.
void settle_area_renames(storecommon::SqliteDb& area, const std::string& root);

// The record's loaded names `from` and everything below it take the name `to`.
void rename_loaded_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_RENAME_H
