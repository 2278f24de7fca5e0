// A name a copy area loses or gains with a change of a repository or of its own record, kept in step with
// the disk whatever point its process ends at: a name removed from the repository (cmd_rmname), a link made
// in it (cmd_ln), a name the clients' sync commit unloads. A note of the name goes into the area's record
// (table `pending_name`) before the change, or with it when the change is the record's own; the disk
// follows once the change landed, and the note goes with the record's last step. Opening the area settles
// the notes that processes which ended left behind: a change that landed is finished on the disk and in the
// record, one that never landed had touched neither.
#ifndef VCSTORE_COPY_AREA_NAME_H
#define VCSTORE_COPY_AREA_NAME_H

#include <string>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The table of the notes (for HeldAreaNote).
extern const char* const kNameNotes;

// The change a note follows.
enum class NameChange {
  removed = 0,   // the repository takes the element of the note's oid away from the name
  linked = 1,    // the repository makes a link of that name
  unloaded = 2,  // the record forgets the name in the transaction that takes the note
};

// Notes the coming change of the name `rel` (below the copy-area root); the note's id.
long long note_area_name(storecommon::SqliteDb& area, const std::string& rel, NameChange change,
                         const std::string& element_oid);
// The change is over (finished, or refused before it landed): the note goes.
void forget_area_name(storecommon::SqliteDb& area, long long note);

// Removes `rel` from the disk of the copy area, everything below it with it (a link is removed, never
// followed); nothing when a link on the way leads out of the area. False when the disk refused.
bool remove_area_name(const std::string& root, const std::string& rel);

// Settles the notes of changes whose process no longer runs (or is this one, between calls). Called as the
// area is opened. True when the area held no note of a name at all.
bool settle_area_names(storecommon::SqliteDb& area, const std::string& root);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_NAME_H
