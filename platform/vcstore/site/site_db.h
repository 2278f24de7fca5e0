// The site: the registry file "site.db" in the home (regions, repositories, views, users, groups, settings)
// and the repositories' own "meta.db" files. One connection per file and process, opened on first use and
// reopened when the home changes; SQLite in WAL mode, so another process sees each change once it is
// committed. Callers hold site_mutex() (vcs_call does) while they use a connection.
//
// Paths inside the home are stored relative to it, so that a home can be copied whole.
#ifndef VCSTORE_SITE_DB_H
#define VCSTORE_SITE_DB_H

#include "platform/storecommon/sqlite_db.h"

#include <string>

namespace vcstore {

using storecommon::SqliteDb;
using storecommon::SqliteStmt;

// The registry of the current home, made with its tables when missing.
SqliteDb& site_db();
// The metadata file of a repository, by its storage path relative to the home ("vobs/<name>").
SqliteDb& vob_meta_db(const std::string& storage);
// Makes the metadata file of a new repository with its tables; fails when it exists.
void create_vob_meta_db(const std::string& storage);
// Closes the connection to a repository's metadata (the repository is about to be removed).
void close_vob_meta_db(const std::string& storage);
// A read snapshot scope (they nest; callers hold site_mutex() from begin to end): every connection used
// from begin to the outermost end reads the file as it was when that connection first read in the scope,
// in one read transaction. A change made meanwhile ends its connection's snapshot first and lands at once;
// the connection's next use starts a new snapshot. The home is the one in force when the outermost scope
// began, to its end.
void begin_site_read_snapshot();
void end_site_read_snapshot();
// A connection of another file (a copy area's) used inside an open scope: it reads in the scope's snapshot
// as the site's own connections do, until the outermost end. Nothing outside a scope. A joined connection
// leaves before it closes.
void join_site_read_snapshot(SqliteDb& db);
void leave_site_read_snapshot(SqliteDb& db);
// Forgets every open connection (a repository about to be removed, tests that change the home).
void close_site_connections();

// A site setting ("realm", "default_region"); empty when unset.
std::string site_setting(const char* name);
void set_site_setting(const char* name, const std::string& value);

// The stored form of a path: relative to the home when inside it, else the absolute path with "/".
std::string stored_path(const std::string& path);
// The absolute path of a stored form.
std::string absolute_path(const std::string& stored);

// The host name every entry of this site names (this host).
std::string site_host();

// Seconds since 1970 from the stand-in's clock.
long long site_now();

}  // namespace vcstore

#endif  // VCSTORE_SITE_DB_H
