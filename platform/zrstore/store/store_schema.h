// The table layouts of the two kinds of file of an installation.
//
// The installation file holds the database sets, their user databases (the master of each set included),
// users, groups, memberships, subscriptions and replicas. Each user database is a file of its own beside it,
// holding its schema (record types and families, states, fields, actions, forms, hooks, dynamic lists,
// packages) and its data (records, field values, history, attachments, workspace items, operation log).
#ifndef ZRSTORE_STORE_SCHEMA_H
#define ZRSTORE_STORE_SCHEMA_H

#include <map>
#include <string>

namespace storecommon {
class StoreDb;
}

namespace zrstore {

constexpr const char* kInstallationFileName = "installation.zrdb";
constexpr const char* kInstallationFormat = "zrstore-installation";
constexpr const char* kUserDbFormat = "zrstore-userdb";
// The layout of the installation file.
constexpr int kFormatVersion = 3;
// The layout of user database files: version 4 indexes records by their type, then id, with their names, so
// that a type's records and names come in id order without a sort and without a look into the table;
// version 5 hands out the ids of the tables whose rows are deleted once (SQLite's AUTOINCREMENT) and holds no
// history record of a deleted record.
constexpr int kUserDbFormatVersion = 5;
// The name of the master database of every database set.
constexpr const char16_t* kMasterDbName = u"MASTR";

extern const char* const kInstallationSchema;
extern const char* const kUserDbSchema;

// An installation on PostgreSQL: one database, the installation's tables in the schema
// kPgInstallationSchema and each user database's in a schema of its own, kPgUserDbSchemaPrefix and its id,
// named in the installation's userdb.file. Connections set their search path to their schema, so that a
// statement's text is the same on both back ends.
constexpr const char* kPgInstallationSchema = "zr_installation";
// The file of a home folder whose installation lives on PostgreSQL: the connection string, one line.
constexpr const char* kPgSettingFileName = "installation.pg";
constexpr const char* kPgUserDbSchemaPrefix = "zr_userdb_";
extern const char* const kInstallationSchemaPg;
extern const char* const kUserDbSchemaPg;
// The tables of each schema whose ids come from a sequence, with their id column.
struct PgIdentity {
  const char* table;
  const char* column;
};
extern const PgIdentity kInstallationIdentities[];
extern const PgIdentity kUserDbIdentities[];
// Moves each identity sequence of the tables of the connection's search path past the highest id its table
// holds, and past its table's floor where `floors` gives one (the highest id a copied file ever handed out),
// so that the ids handed out later never meet one written with its id (a fixture's, a copied file's).
void continue_pg_sequences(storecommon::StoreDb& db, const PgIdentity* identities,
                           const std::map<std::string, long long>& floors = {});

// Gathers the server's statistics of every table of the installation, inside the transaction that wrote
// them, so that the first statements after a build or a move are planned for the rows that are there (until
// then the planner takes a table for nearly empty, and a query over many records may scan a table once per
// row).
void analyze_pg_installation(storecommon::StoreDb& db);

// Brings a user database file written in an earlier layout to kUserDbFormatVersion in one transaction; a file
// in the current layout is left as it is. Throws StoreError when the file cannot be changed.
void upgrade_user_db(storecommon::StoreDb& db);
// The part of upgrade_user_db that changes rows, not tables: brings the rows of a user database written in
// layout `version` forward and records the current version, inside the caller's transaction. A move onto the
// server copies an older file's rows into tables of the current layout, then calls it.
void bring_user_db_rows_forward(storecommon::StoreDb& db, int version);
// The highest history entry id a row of the user database names: the largest entry's, or one in the name of
// a history record (named after its entry).
long long highest_history_id_named(storecommon::StoreDb& db);

}  // namespace zrstore

#endif  // ZRSTORE_STORE_SCHEMA_H
