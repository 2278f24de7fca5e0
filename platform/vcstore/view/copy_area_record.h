// What a copy area's record is read and written with, below the loader and the area's own calls: the names of
// a path below a copy-area root, the element such a path names, the config spec of the area's view and the
// record of a loaded name. Its source file also keeps the notes this process holds in an area's record
// (HeldAreaNote, copy_area.h).
#ifndef VCSTORE_COPY_AREA_RECORD_H
#define VCSTORE_COPY_AREA_RECORD_H

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/config_spec.h"

#include <string>
#include <vector>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The names of `path` (either separator), without empty and "." names.
std::vector<std::string> split_path(const std::string& path);

// The repository and element a path relative to a copy-area root names ("sample/src/a.c": the repository
// "\sample", element "src/a.c"); false when none.
bool resolve_area_path(const std::string& rel, VobRecord& vob, long long& element);

// The view's config spec, parsed (VcsError 1072 for one that cannot be read).
ConfigSpec view_config_spec(const ViewRecord& view);

// Records a loaded name in the copy area's metadata.
void record_loaded_in_area(storecommon::SqliteDb& area, const std::string& rel, int kind,
                           const std::string& element_oid, const std::string& version_oid, int rule,
                           long long size, long long mtime, const std::string& checksum);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_RECORD_H
