// The stand-in's settings, one reader each: the home folder (VCSTORE_HOME) and the folders inside it.
// Tools and tests may override the home for the process.
#ifndef VCSTORE_VCSTORE_CONFIG_H
#define VCSTORE_VCSTORE_CONFIG_H

#include <string>

namespace vcstore {

// The home in force: the one set by set_home, else VCSTORE_HOME, else the build's default.
std::string home();
// Whether `path` is the home in force, without making a copy of it (asked at every use of a connection).
bool home_is(const std::string& path);
// Overrides the environment for this process; an empty path restores the default rule.
void set_home(const std::string& path);
// A folder of the home ("log", "hostdata/<word>", ...), made (0700) with its parents when missing; empty when
// it cannot be made.
std::string home_folder(const std::string& relative);

}  // namespace vcstore

#endif  // VCSTORE_VCSTORE_CONFIG_H
