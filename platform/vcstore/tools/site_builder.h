// Builds a site from a checked fixture: the registry, users, repositories and views, made through the
// stand-in's own commands (each repository and view made as its owner). The site is built in a fresh folder
// beside the home and moved into place at the end, so that a failure leaves the home as it was.
#ifndef VCSTORE_SITE_BUILDER_H
#define VCSTORE_SITE_BUILDER_H

#include "platform/vcstore/tools/site_fixture.h"

#include <string>

namespace vcstore {

// Fails (FixtureError) when the home exists and `replace` is false.
void build_site(const FixtureSite& site, const std::string& home, bool replace);

}  // namespace vcstore

#endif  // VCSTORE_SITE_BUILDER_H
