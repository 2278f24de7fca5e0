// Whether a path that names a place inside a copy area stays there once its links are followed.
#ifndef VCSTORE_COPY_AREA_CONFINE_H
#define VCSTORE_COPY_AREA_CONFINE_H

#include <string>

namespace vcstore {

// True when `path` (absolute, either separator) resolves outside the folder `root`: through a link on the
// way that leads elsewhere, or through ".." names. Names not yet on disk are taken as they read.
bool path_leaves_copy_area(const std::string& path, const std::string& root);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_CONFINE_H
