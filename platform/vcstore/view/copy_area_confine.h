// Whether a path that names a place inside a copy area stays there once its links are followed, and never
// names the area's metadata folder: that folder (".vcsarea") is the stand-in's own bookkeeping, no client
// path may reach it.
#ifndef VCSTORE_COPY_AREA_CONFINE_H
#define VCSTORE_COPY_AREA_CONFINE_H

#include <string>

namespace vcstore {

// True when `path` (absolute, either separator) resolves outside the folder `root`: through a link on the
// way that leads elsewhere, or through ".." names; or when it resolves to the metadata folder of `root` or
// anything in it. Names not yet on disk are taken as they read.
bool path_leaves_copy_area(const std::string& path, const std::string& root);

// True when a name of `path` (either separator, as a client wrote it: "." and ".." names are not resolved,
// so "./.vcsarea" and "a/../.vcsarea" count) is the copy areas' metadata folder. Names compare byte for
// byte, as the file system compares them.
bool names_area_metadata(const std::string& path);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_CONFINE_H
