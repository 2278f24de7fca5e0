// The normal form of a path the stand-in takes in: the one form its copy-area look-ups compare.
#ifndef VCSTORE_NORMAL_PATH_H
#define VCSTORE_NORMAL_PATH_H

#include <string>

namespace vcstore {

// `path` with "/" separators, made absolute from the current folder when it is relative and lexically clean
// (no ".", ".." or doubled separators; a trailing separator stays); VcsError 1002 when there is no current
// folder.
std::string normal_path(const char* path);

}  // namespace vcstore

#endif  // VCSTORE_NORMAL_PATH_H
