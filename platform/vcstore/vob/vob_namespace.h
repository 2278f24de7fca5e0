// Changes of the names in a repository's folders, as the namespace commands (move, link, name removal) and
// the directory merges make them. An element has one name in one folder; an element whose name is taken
// away moves to the repository's hidden folder "lost+found", from where a later merge may bring it back.
// Every change of a folder made through a view is recorded as a new version of the folder on the branch
// the view selects, unless the view holds a checkout of the folder (its check-in then takes the names).
#ifndef VCSTORE_VOB_NAMESPACE_H
#define VCSTORE_VOB_NAMESPACE_H

#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The hidden folder (well-known object 17).
long long lost_found_folder(const VobRecord& r);
// Gives `element` the name `name` in `folder` (1072 for a name taken or not allowed, or a folder that would
// come to hold itself).
void rename_element(const VobRecord& r, long long element, long long folder, const std::string& name);
// Moves `element` into lost+found under its own name, made unique with its id when taken.
void orphan_element(const VobRecord& r, long long element);
// The names a folder shows (lost+found left out), sorted.
std::vector<std::string> folder_names(const VobRecord& r, long long folder);
// Records that the folder element at `folder_rel` (below the copy-area root of `view`) changed: a new
// folder version with its present names on the branch of the version the view selects, or nothing more
// when the view holds a checkout of the folder. The folder must be changeable (1006, 1021, 1042); a
// folder the view selects no version of is 1002. With an open copy area, the folder's loaded record follows
// (record_folder_version). The new version, 0 when none was made.
long long record_folder_change(const VobRecord& r, long long folder, const ViewRecord& view,
                               const std::string& folder_rel, storecommon::SqliteDb* area);
// The copy area's record of the folder element at `folder_rel` takes the folder's new `version` when the
// view selects it (nothing for version 0). A caller whose repository change is still open records after
// its commit, so that the record never names a version that may not land.
void record_folder_version(storecommon::SqliteDb& area, const VobRecord& r, long long folder,
                           const ViewRecord& view, const std::string& folder_rel, long long version);

}  // namespace vcstore

#endif  // VCSTORE_VOB_NAMESPACE_H
