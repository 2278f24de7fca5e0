// The site: the registry file "site.db" in the home (regions, repositories, views, users, groups, settings)
// and the repositories' own "meta.db" files. One connection per file and process, opened on first use and
// reopened when the home changes; SQLite in WAL mode, so another process sees each change once it is
// committed. Callers hold site_mutex() (vcs_call does) while they use a connection.
//
// Paths inside the home are stored relative to it, so that a home can be copied whole.
#ifndef VCSTORE_SITE_DB_H
#define VCSTORE_SITE_DB_H

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/site/store_hold.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace vcstore {

using storecommon::SqliteDb;
using storecommon::SqliteStmt;

// The registry of the current home, made with its tables when missing.
SqliteDb& site_db();
// The metadata file of a repository, by its storage path relative to the home ("vobs/<name>").
SqliteDb& vob_meta_db(const std::string& storage);
// The repository's counter of the changes that can alter the rules a stream generates from it (renames,
// moves, changed or removed branches and versions, any change of a project repository's streams and
// baselines): equal values read at two times mean no such change landed between them.
long long rules_generation_of(const std::string& storage);
// The site's counter of view rows written: every view row made, changed or removed (by any process) raises
// it, so that equal values read at two times mean no view row changed between them.
long long view_generation_of_site();
// A number that names the site connection open now and no other of the process (a new one when the home
// changed or the connections were closed): what was read through one connection is kept under its number.
unsigned long long site_connection_serial();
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
// A number that names the open scope (from the outermost begin to its end) and no other, 0 outside every
// scope: what a caller works out once for a scope is kept under it.
unsigned long long site_read_snapshot_scope();
// Inside an open scope, a connection of another file (a copy area's) is kept to the outermost end once
// opened, and the calls of the scope that open that file again share it: one connection (and one snapshot)
// per file for the scope instead of one per call. Found only while the file at `path` is still the one it
// was opened on (the device and inode: no other file can take them while the kept connection holds the
// file open). Nothing is kept or found outside a scope.
std::shared_ptr<SqliteDb> kept_scope_connection(const std::string& path, dev_t device, ino_t inode);
void keep_scope_connection(const std::string& path, dev_t device, ino_t inode, std::shared_ptr<SqliteDb> db);
// Whether the connection is kept for the open scope.
bool kept_in_scope(const SqliteDb& db);
// Forgets every open connection (a repository about to be removed, tests that change the home).
void close_site_connections();

// Every connection to a file of the stand-in (site, repository, copy area) commits without waiting for the
// disk (WAL mode, synchronous NORMAL): a commit is in the operating system's hands at once, so it survives
// the end of the process at any moment, kill -9 included, and the file is never left damaged; only a crash
// of the whole machine may take back the last commits. Waiting for the disk at every commit cost several
// milliseconds per item of a long list (a checkout commits to its repository and to its copy area).
// It also waits for another process's change of the file for as long as VCSTORE_LOCK_WAIT says (seconds, a
// fraction allowed, 0 to 86400; default 60; another value is refused), never SQLite's 5 s:
// a change held by another user ends, and an item must not fail for having waited.
void use_wal_commits(SqliteDb& db);
// That wait in milliseconds, read at each call.
int lock_wait_ms();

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
