// Builds the files of an installation from its fixture: the installation file and one file per user
// database, in a home folder, or their schemas in a PostgreSQL database. Every name the fixture refers to is
// checked before any file is written, and the new files replace old ones only once all of them are complete.
#ifndef ZRSTORE_INSTALLATION_BUILDER_H
#define ZRSTORE_INSTALLATION_BUILDER_H

#include "platform/zrstore/store/fixture_model.h"

#include <string>

namespace zrstore {

// Throws FixtureError for a fixture that refers to something it does not define, or when the home folder
// already holds an installation and replace is false.
void build_installation(const FixtureInstallation& fixture, const std::string& home, bool replace);

// The same installation in a PostgreSQL database (a libpq connection string or "service=NAME", without a
// password), built in one transaction, after which the home folder names the database
// (zr_store_write_pg_setting) instead of holding files. The role its declared SQL runs under is made or
// taken in that transaction (DeclaredSqlPg::prepare_role; empty: DeclaredSqlPg::kRole).
void build_installation_pg(const FixtureInstallation& fixture, const std::string& home, bool replace,
                           const std::string& conninfo, const std::string& declared_sql_role = std::string());

}  // namespace zrstore

#endif  // ZRSTORE_INSTALLATION_BUILDER_H
