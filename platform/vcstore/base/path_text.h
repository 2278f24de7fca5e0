// The one path function of the stand-in: every path it takes in may use "/" or "\" as separators, and every
// path it hands back uses "/".
#ifndef VCSTORE_PATH_TEXT_H
#define VCSTORE_PATH_TEXT_H

#include <string>

namespace vcstore {

// `path` with each "\" turned into "/"; NULL gives an empty text.
std::string slash_path(const char* path);

}  // namespace vcstore

#endif  // VCSTORE_PATH_TEXT_H
