// Builds the files of an installation from its fixture: the installation file and one file per user
// database, in a home folder. Every name the fixture refers to is checked before any file is written, and
// the new files replace old ones only once all of them are complete.
#ifndef ZRSTORE_INSTALLATION_BUILDER_H
#define ZRSTORE_INSTALLATION_BUILDER_H

#include "platform/zrstore/store/fixture_model.h"

#include <string>

namespace zrstore {

// Throws FixtureError for a fixture that refers to something it does not define, or when the home folder
// already holds an installation and replace is false.
void build_installation(const FixtureInstallation& fixture, const std::string& home, bool replace);

}  // namespace zrstore

#endif  // ZRSTORE_INSTALLATION_BUILDER_H
