/*
 * Holds the table layouts of the installation database and of the user databases, each as one
 * SQLite script and one PostgreSQL script, with the code that keeps databases made from them in
 * order. The scripts and the identity lists must agree: a column added to one dialect belongs in
 * the other, and a new identity column belongs in its list. The version row in store_meta is what
 * the upgrade goes by. upgrade_user_db reads it, takes the write lock, reads it again, adds the
 * index, remakes the SQLite tables that need it, clears left-over rows, writes the new version and
 * commits. The functions on sequences and statistics stand apart from that path and speak
 * PostgreSQL only.
 */
#include "platform/zrstore/store/store_schema.h"

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/records/history_log.h"

#include <map>
#include <string>
#include <vector>

namespace zrstore {

// Names are unique within a dbset, not across the installation: two dbsets may each have a login
// "anna", but one dbset can't have it twice, so a lookup by name needs the dbset_id as well. Each
// table comes after the ones it refers to, an order PostgreSQL insists on and both dialects keep.
// The script creates store_meta empty, so any row in it has to be written separately. Of the
// dbset, userdb and zr_user columns only sso_hash and file may be NULL; the other texts are
// required or default to a value.
const char* const kInstallationSchema = R"SQL(
CREATE TABLE store_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE dbset(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  sso_hash TEXT,
  vendor INTEGER NOT NULL DEFAULT 1,
  server TEXT NOT NULL DEFAULT '',
  connect_options TEXT NOT NULL DEFAULT '',
  ldap_map INTEGER NOT NULL DEFAULT 0,
  everyone_group TEXT NOT NULL DEFAULT 'Everyone',
  local_replica TEXT NOT NULL DEFAULT '');
CREATE TABLE mail_setting(
  dbset_id INTEGER NOT NULL REFERENCES dbset(id),
  position INTEGER NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(dbset_id, position));
CREATE TABLE userdb(
  id INTEGER PRIMARY KEY,
  dbset_id INTEGER NOT NULL REFERENCES dbset(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_master INTEGER NOT NULL DEFAULT 0,
  file TEXT,
  visible INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL,
  is_test INTEGER NOT NULL DEFAULT 0,
  UNIQUE(dbset_id, name));
CREATE TABLE zr_user(
  id INTEGER PRIMARY KEY,
  dbset_id INTEGER NOT NULL REFERENCES dbset(id),
  login TEXT NOT NULL,
  full_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  misc_info TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  privileges INTEGER NOT NULL DEFAULT 0,
  subscribe_all INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  auth_mode INTEGER NOT NULL DEFAULT 2,
  master_replica TEXT NOT NULL DEFAULT '',
  restricted INTEGER NOT NULL DEFAULT 0,
  UNIQUE(dbset_id, login));
CREATE TABLE zr_group(
  id INTEGER PRIMARY KEY,
  dbset_id INTEGER NOT NULL REFERENCES dbset(id),
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  subscribe_all INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  UNIQUE(dbset_id, name));
CREATE TABLE group_member(
  group_id INTEGER NOT NULL REFERENCES zr_group(id),
  user_id INTEGER NOT NULL REFERENCES zr_user(id),
  PRIMARY KEY(group_id, user_id));
CREATE TABLE user_subscription(
  user_id INTEGER NOT NULL REFERENCES zr_user(id),
  userdb_id INTEGER NOT NULL REFERENCES userdb(id),
  PRIMARY KEY(user_id, userdb_id));
CREATE TABLE group_subscription(
  group_id INTEGER NOT NULL REFERENCES zr_group(id),
  userdb_id INTEGER NOT NULL REFERENCES userdb(id),
  PRIMARY KEY(group_id, userdb_id));
CREATE TABLE replica(
  id INTEGER PRIMARY KEY,
  dbset_id INTEGER NOT NULL REFERENCES dbset(id),
  name TEXT NOT NULL,
  host TEXT NOT NULL DEFAULT '',
  UNIQUE(dbset_id, name));
CREATE TABLE product_info(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// The tables whose rows the store deletes (records, history entries, attachments, workspace items, preference
// buckets) hand out their ids with AUTOINCREMENT: SQLite would otherwise give the largest id + 1, the id of
// the row deleted last again, and an id names its row to clients and in other rows (a history entry's record
// is named after the entry's id). The other tables never lose a row, so their largest id only grows.
const char* const kUserDbSchema = R"SQL(
CREATE TABLE store_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE entity_def(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  db_name TEXT NOT NULL,
  kind INTEGER NOT NULL CHECK(kind IN (1, 2)),
  is_family INTEGER NOT NULL DEFAULT 0,
  submittable INTEGER NOT NULL DEFAULT 1,
  security_context INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  system_kind INTEGER NOT NULL DEFAULT 0);
CREATE TABLE family_member(
  family_id INTEGER NOT NULL REFERENCES entity_def(id),
  member_id INTEGER NOT NULL REFERENCES entity_def(id),
  position INTEGER NOT NULL,
  PRIMARY KEY(family_id, member_id));
CREATE TABLE entity_def_access(
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  group_id INTEGER NOT NULL,
  PRIMARY KEY(entity_def_id, group_id));
CREATE TABLE state_def(
  id INTEGER PRIMARY KEY,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  UNIQUE(entity_def_id, name));
CREATE TABLE list_def(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  position INTEGER NOT NULL);
CREATE TABLE list_value(
  list_id INTEGER NOT NULL REFERENCES list_def(id),
  position INTEGER NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(list_id, position));
CREATE TABLE field_def(
  id INTEGER PRIMARY KEY,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  db_name TEXT NOT NULL,
  field_type INTEGER NOT NULL CHECK(field_type BETWEEN 1 AND 14),
  ref_entity_def_id INTEGER REFERENCES entity_def(id),
  max_length INTEGER NOT NULL DEFAULT 0,
  choice_list_id INTEGER REFERENCES list_def(id),
  is_system INTEGER NOT NULL DEFAULT 0,
  requiredness INTEGER NOT NULL DEFAULT 2 CHECK(requiredness BETWEEN 1 AND 3),
  help_text TEXT NOT NULL DEFAULT '',
  is_unique_key INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  open_choices INTEGER NOT NULL DEFAULT 0,
  choice_calc INTEGER NOT NULL DEFAULT 1,
  back_reference TEXT NOT NULL DEFAULT '',
  system_role INTEGER NOT NULL DEFAULT 0,
  UNIQUE(entity_def_id, name));
CREATE TABLE field_state_behavior(
  field_id INTEGER NOT NULL REFERENCES field_def(id),
  state_id INTEGER NOT NULL REFERENCES state_def(id),
  requiredness INTEGER NOT NULL CHECK(requiredness BETWEEN 1 AND 3),
  PRIMARY KEY(field_id, state_id));
CREATE TABLE action_def(
  id INTEGER PRIMARY KEY,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  action_type INTEGER NOT NULL CHECK(action_type BETWEEN 1 AND 10),
  dest_state_id INTEGER REFERENCES state_def(id),
  system_only INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  form_name TEXT NOT NULL DEFAULT '',
  help_text TEXT NOT NULL DEFAULT '',
  UNIQUE(entity_def_id, name));
CREATE TABLE action_source_state(
  action_id INTEGER NOT NULL REFERENCES action_def(id),
  state_id INTEGER NOT NULL REFERENCES state_def(id),
  PRIMARY KEY(action_id, state_id));
CREATE TABLE action_access(
  action_id INTEGER NOT NULL REFERENCES action_def(id),
  group_id INTEGER NOT NULL,
  PRIMARY KEY(action_id, group_id));
CREATE TABLE form_def(
  id INTEGER PRIMARY KEY,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  form_type INTEGER NOT NULL CHECK(form_type IN (1, 2)),
  layout TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL,
  UNIQUE(entity_def_id, name));
CREATE TABLE hook_def(
  id INTEGER PRIMARY KEY,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  hook_trigger INTEGER NOT NULL,
  field_id INTEGER REFERENCES field_def(id),
  action_id INTEGER REFERENCES action_def(id),
  behavior INTEGER NOT NULL,
  target_field_id INTEGER REFERENCES field_def(id),
  argument TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL,
  languages TEXT NOT NULL DEFAULT '',
  UNIQUE(entity_def_id, name));
CREATE TABLE package(
  name TEXT PRIMARY KEY,
  revision TEXT NOT NULL);
CREATE TABLE package_entity_def(
  package TEXT NOT NULL REFERENCES package(name),
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  PRIMARY KEY(package, entity_def_id));
CREATE TABLE entity(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_def_id INTEGER NOT NULL REFERENCES entity_def(id),
  name TEXT NOT NULL,
  state_id INTEGER REFERENCES state_def(id),
  lock_version INTEGER NOT NULL DEFAULT 0,
  UNIQUE(entity_def_id, name));
CREATE INDEX entity_type ON entity(entity_def_id, id, name);
CREATE TABLE field_value(
  entity_id INTEGER NOT NULL REFERENCES entity(id),
  field_id INTEGER NOT NULL REFERENCES field_def(id),
  position INTEGER NOT NULL,
  value TEXT,
  ref_entity_id INTEGER REFERENCES entity(id),
  PRIMARY KEY(entity_id, field_id, position));
CREATE TABLE history(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_id INTEGER NOT NULL REFERENCES entity(id),
  action_name TEXT NOT NULL,
  user_login TEXT NOT NULL,
  time TEXT NOT NULL,
  old_state TEXT NOT NULL DEFAULT '',
  new_state TEXT NOT NULL DEFAULT '');
CREATE TABLE duplicate_link(
  duplicate_id INTEGER PRIMARY KEY REFERENCES entity(id),
  original_id INTEGER NOT NULL REFERENCES entity(id));
CREATE TABLE attachment(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_id INTEGER NOT NULL REFERENCES entity(id),
  field_id INTEGER NOT NULL REFERENCES field_def(id),
  file_name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL,
  content BLOB NOT NULL,
  position INTEGER NOT NULL);
CREATE TABLE bucket(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_id INTEGER REFERENCES bucket(id),
  name TEXT NOT NULL,
  bucket_type INTEGER NOT NULL,
  folder_type INTEGER NOT NULL DEFAULT 0,
  owner_user_id INTEGER,
  entity_def_id INTEGER REFERENCES entity_def(id),
  content BLOB,
  position INTEGER NOT NULL);
CREATE UNIQUE INDEX bucket_name ON bucket(ifnull(parent_id, 0), ifnull(owner_user_id, 0), name);
CREATE TABLE bucket_permission(
  bucket_id INTEGER NOT NULL REFERENCES bucket(id),
  group_id INTEGER NOT NULL,
  permission INTEGER NOT NULL,
  PRIMARY KEY(bucket_id, group_id));
CREATE TABLE startup_query(
  user_id INTEGER PRIMARY KEY,
  bucket_id INTEGER NOT NULL REFERENCES bucket(id));
CREATE TABLE oplog(
  serial INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  user_login TEXT NOT NULL,
  entry_text TEXT NOT NULL,
  entry_xml TEXT NOT NULL);
CREATE TABLE preference_bucket(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  number INTEGER NOT NULL,
  content TEXT NOT NULL,
  UNIQUE(user_id, number));
)SQL";

// The same tables on PostgreSQL: integers are bigint, blobs bytea, and texts compare and sort by their
// bytes (collation "C") as SQLite's do. The ids the store hands out come from identity sequences, which
// never give one number twice, whichever process asks.
const char* const kInstallationSchemaPg = R"SQL(
CREATE TABLE store_meta(key text COLLATE "C" PRIMARY KEY, value text COLLATE "C" NOT NULL);
CREATE TABLE dbset(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  name text COLLATE "C" NOT NULL UNIQUE,
  description text COLLATE "C" NOT NULL DEFAULT '',
  sso_hash text COLLATE "C",
  vendor bigint NOT NULL DEFAULT 1,
  server text COLLATE "C" NOT NULL DEFAULT '',
  connect_options text COLLATE "C" NOT NULL DEFAULT '',
  ldap_map bigint NOT NULL DEFAULT 0,
  everyone_group text COLLATE "C" NOT NULL DEFAULT 'Everyone',
  local_replica text COLLATE "C" NOT NULL DEFAULT '');
CREATE TABLE mail_setting(
  dbset_id bigint NOT NULL REFERENCES dbset(id),
  position bigint NOT NULL,
  value text COLLATE "C" NOT NULL,
  PRIMARY KEY(dbset_id, position));
CREATE TABLE userdb(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  dbset_id bigint NOT NULL REFERENCES dbset(id),
  name text COLLATE "C" NOT NULL,
  description text COLLATE "C" NOT NULL DEFAULT '',
  is_master bigint NOT NULL DEFAULT 0,
  file text COLLATE "C",
  visible bigint NOT NULL DEFAULT 1,
  position bigint NOT NULL,
  is_test bigint NOT NULL DEFAULT 0,
  UNIQUE(dbset_id, name));
CREATE TABLE zr_user(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  dbset_id bigint NOT NULL REFERENCES dbset(id),
  login text COLLATE "C" NOT NULL,
  full_name text COLLATE "C" NOT NULL DEFAULT '',
  email text COLLATE "C" NOT NULL DEFAULT '',
  phone text COLLATE "C" NOT NULL DEFAULT '',
  misc_info text COLLATE "C" NOT NULL DEFAULT '',
  password_hash text COLLATE "C" NOT NULL,
  active bigint NOT NULL DEFAULT 1,
  privileges bigint NOT NULL DEFAULT 0,
  subscribe_all bigint NOT NULL DEFAULT 0,
  position bigint NOT NULL,
  auth_mode bigint NOT NULL DEFAULT 2,
  master_replica text COLLATE "C" NOT NULL DEFAULT '',
  restricted bigint NOT NULL DEFAULT 0,
  UNIQUE(dbset_id, login));
CREATE TABLE zr_group(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  dbset_id bigint NOT NULL REFERENCES dbset(id),
  name text COLLATE "C" NOT NULL,
  active bigint NOT NULL DEFAULT 1,
  subscribe_all bigint NOT NULL DEFAULT 0,
  position bigint NOT NULL,
  UNIQUE(dbset_id, name));
CREATE TABLE group_member(
  group_id bigint NOT NULL REFERENCES zr_group(id),
  user_id bigint NOT NULL REFERENCES zr_user(id),
  PRIMARY KEY(group_id, user_id));
CREATE TABLE user_subscription(
  user_id bigint NOT NULL REFERENCES zr_user(id),
  userdb_id bigint NOT NULL REFERENCES userdb(id),
  PRIMARY KEY(user_id, userdb_id));
CREATE TABLE group_subscription(
  group_id bigint NOT NULL REFERENCES zr_group(id),
  userdb_id bigint NOT NULL REFERENCES userdb(id),
  PRIMARY KEY(group_id, userdb_id));
CREATE TABLE replica(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  dbset_id bigint NOT NULL REFERENCES dbset(id),
  name text COLLATE "C" NOT NULL,
  host text COLLATE "C" NOT NULL DEFAULT '',
  UNIQUE(dbset_id, name));
CREATE TABLE product_info(name text COLLATE "C" PRIMARY KEY, value text COLLATE "C" NOT NULL);
)SQL";

// Columns such as group_id, owner_user_id and user_id carry no REFERENCES here, because zr_group
// and zr_user are tables of the installation layout; the database therefore doesn't notice an id
// whose group or user doesn't exist. The bucket_name index folds NULL to 0, since a unique index
// treats NULLs as different from each other: two top-level buckets without an owner, both named
// "Reports", become (0, 0, Reports) twice and the second is refused. GENERATED BY DEFAULT accepts
// an id given in an INSERT, but such an insert doesn't move the sequence; continue_pg_sequences
// does that afterwards.
const char* const kUserDbSchemaPg = R"SQL(
CREATE TABLE store_meta(key text COLLATE "C" PRIMARY KEY, value text COLLATE "C" NOT NULL);
CREATE TABLE entity_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  name text COLLATE "C" NOT NULL UNIQUE,
  db_name text COLLATE "C" NOT NULL,
  kind bigint NOT NULL CHECK(kind IN (1, 2)),
  is_family bigint NOT NULL DEFAULT 0,
  submittable bigint NOT NULL DEFAULT 1,
  security_context bigint NOT NULL DEFAULT 0,
  position bigint NOT NULL,
  system_kind bigint NOT NULL DEFAULT 0);
CREATE TABLE family_member(
  family_id bigint NOT NULL REFERENCES entity_def(id),
  member_id bigint NOT NULL REFERENCES entity_def(id),
  position bigint NOT NULL,
  PRIMARY KEY(family_id, member_id));
CREATE TABLE entity_def_access(
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  group_id bigint NOT NULL,
  PRIMARY KEY(entity_def_id, group_id));
CREATE TABLE state_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  position bigint NOT NULL,
  UNIQUE(entity_def_id, name));
CREATE TABLE list_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  name text COLLATE "C" NOT NULL UNIQUE,
  position bigint NOT NULL);
CREATE TABLE list_value(
  list_id bigint NOT NULL REFERENCES list_def(id),
  position bigint NOT NULL,
  value text COLLATE "C" NOT NULL,
  PRIMARY KEY(list_id, position));
CREATE TABLE field_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  db_name text COLLATE "C" NOT NULL,
  field_type bigint NOT NULL CHECK(field_type BETWEEN 1 AND 14),
  ref_entity_def_id bigint REFERENCES entity_def(id),
  max_length bigint NOT NULL DEFAULT 0,
  choice_list_id bigint REFERENCES list_def(id),
  is_system bigint NOT NULL DEFAULT 0,
  requiredness bigint NOT NULL DEFAULT 2 CHECK(requiredness BETWEEN 1 AND 3),
  help_text text COLLATE "C" NOT NULL DEFAULT '',
  is_unique_key bigint NOT NULL DEFAULT 0,
  position bigint NOT NULL,
  open_choices bigint NOT NULL DEFAULT 0,
  choice_calc bigint NOT NULL DEFAULT 1,
  back_reference text COLLATE "C" NOT NULL DEFAULT '',
  system_role bigint NOT NULL DEFAULT 0,
  UNIQUE(entity_def_id, name));
CREATE TABLE field_state_behavior(
  field_id bigint NOT NULL REFERENCES field_def(id),
  state_id bigint NOT NULL REFERENCES state_def(id),
  requiredness bigint NOT NULL CHECK(requiredness BETWEEN 1 AND 3),
  PRIMARY KEY(field_id, state_id));
CREATE TABLE action_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  action_type bigint NOT NULL CHECK(action_type BETWEEN 1 AND 10),
  dest_state_id bigint REFERENCES state_def(id),
  system_only bigint NOT NULL DEFAULT 0,
  position bigint NOT NULL,
  form_name text COLLATE "C" NOT NULL DEFAULT '',
  help_text text COLLATE "C" NOT NULL DEFAULT '',
  UNIQUE(entity_def_id, name));
CREATE TABLE action_source_state(
  action_id bigint NOT NULL REFERENCES action_def(id),
  state_id bigint NOT NULL REFERENCES state_def(id),
  PRIMARY KEY(action_id, state_id));
CREATE TABLE action_access(
  action_id bigint NOT NULL REFERENCES action_def(id),
  group_id bigint NOT NULL,
  PRIMARY KEY(action_id, group_id));
CREATE TABLE form_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  form_type bigint NOT NULL CHECK(form_type IN (1, 2)),
  layout text COLLATE "C" NOT NULL DEFAULT '',
  position bigint NOT NULL,
  UNIQUE(entity_def_id, name));
CREATE TABLE hook_def(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  hook_trigger bigint NOT NULL,
  field_id bigint REFERENCES field_def(id),
  action_id bigint REFERENCES action_def(id),
  behavior bigint NOT NULL,
  target_field_id bigint REFERENCES field_def(id),
  argument text COLLATE "C" NOT NULL DEFAULT '',
  position bigint NOT NULL,
  languages text COLLATE "C" NOT NULL DEFAULT '',
  UNIQUE(entity_def_id, name));
CREATE TABLE package(
  name text COLLATE "C" PRIMARY KEY,
  revision text COLLATE "C" NOT NULL);
CREATE TABLE package_entity_def(
  package text COLLATE "C" NOT NULL REFERENCES package(name),
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  PRIMARY KEY(package, entity_def_id));
CREATE TABLE entity(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_def_id bigint NOT NULL REFERENCES entity_def(id),
  name text COLLATE "C" NOT NULL,
  state_id bigint REFERENCES state_def(id),
  lock_version bigint NOT NULL DEFAULT 0,
  UNIQUE(entity_def_id, name));
CREATE INDEX entity_type ON entity(entity_def_id, id, name);
CREATE TABLE field_value(
  entity_id bigint NOT NULL REFERENCES entity(id),
  field_id bigint NOT NULL REFERENCES field_def(id),
  position bigint NOT NULL,
  value text COLLATE "C",
  ref_entity_id bigint REFERENCES entity(id),
  PRIMARY KEY(entity_id, field_id, position));
CREATE TABLE history(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_id bigint NOT NULL REFERENCES entity(id),
  action_name text COLLATE "C" NOT NULL,
  user_login text COLLATE "C" NOT NULL,
  time text COLLATE "C" NOT NULL,
  old_state text COLLATE "C" NOT NULL DEFAULT '',
  new_state text COLLATE "C" NOT NULL DEFAULT '');
CREATE TABLE duplicate_link(
  duplicate_id bigint PRIMARY KEY REFERENCES entity(id),
  original_id bigint NOT NULL REFERENCES entity(id));
CREATE TABLE attachment(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  entity_id bigint NOT NULL REFERENCES entity(id),
  field_id bigint NOT NULL REFERENCES field_def(id),
  file_name text COLLATE "C" NOT NULL,
  description text COLLATE "C" NOT NULL DEFAULT '',
  size bigint NOT NULL,
  content bytea NOT NULL,
  position bigint NOT NULL);
CREATE TABLE bucket(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  parent_id bigint REFERENCES bucket(id),
  name text COLLATE "C" NOT NULL,
  bucket_type bigint NOT NULL,
  folder_type bigint NOT NULL DEFAULT 0,
  owner_user_id bigint,
  entity_def_id bigint REFERENCES entity_def(id),
  content bytea,
  position bigint NOT NULL);
CREATE UNIQUE INDEX bucket_name ON bucket(coalesce(parent_id, 0), coalesce(owner_user_id, 0), name);
CREATE TABLE bucket_permission(
  bucket_id bigint NOT NULL REFERENCES bucket(id),
  group_id bigint NOT NULL,
  permission bigint NOT NULL,
  PRIMARY KEY(bucket_id, group_id));
CREATE TABLE startup_query(
  user_id bigint PRIMARY KEY,
  bucket_id bigint NOT NULL REFERENCES bucket(id));
CREATE TABLE oplog(
  serial bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  time text COLLATE "C" NOT NULL,
  user_login text COLLATE "C" NOT NULL,
  entry_text text COLLATE "C" NOT NULL,
  entry_xml text COLLATE "C" NOT NULL);
CREATE TABLE preference_bucket(
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id bigint NOT NULL,
  number bigint NOT NULL,
  content text COLLATE "C" NOT NULL,
  UNIQUE(user_id, number));
)SQL";

// Names each identity column of kInstallationSchemaPg. The pair of null pointers ends the list,
// and continue_pg_sequences relies on it, having no other way to know the length. A table left out
// keeps its sequence where it was, and after rows were put in with their own ids the next
// generated id could collide with one of them.
const PgIdentity kInstallationIdentities[] = {{"dbset", "id"},    {"userdb", "id"},  {"zr_user", "id"},
                                              {"zr_group", "id"}, {"replica", "id"}, {nullptr, nullptr}};
// The same for kUserDbSchemaPg. The column is named beside the table because oplog numbers its
// rows in serial, not id. Tables with a composite key, or whose key is given by the writer
// (startup_query, duplicate_link, package), have no sequence and don't belong here.
const PgIdentity kUserDbIdentities[] = {
    {"entity_def", "id"},        {"state_def", "id"},  {"list_def", "id"}, {"field_def", "id"},
    {"action_def", "id"},        {"form_def", "id"},   {"hook_def", "id"}, {"entity", "id"},
    {"history", "id"},           {"attachment", "id"}, {"bucket", "id"},   {"oplog", "serial"},
    {"preference_bucket", "id"}, {nullptr, nullptr}};

// Sets each listed table's sequence so that the next generated id lies above both the largest id
// in the table and the floor given for it. With false as its last argument, setval makes the next
// id the given value itself: a largest id of 41 and a floor of 57 give 58, and an empty table
// without a floor gives 1. The sequence's earlier position isn't consulted, so ids that were
// handed out but have no row any more must come in through floors. PostgreSQL doesn't undo setval
// on a rollback.
void continue_pg_sequences(StoreDb& db, const PgIdentity* identities,
                           const std::map<std::string, long long>& floors) {
  // Stops at the entry whose table is null; a list without it would be read past its end.
  for (const PgIdentity* i = identities; i->table != nullptr; ++i) {
    // Table and column names are the schema's own constants, never data.
    const std::string sql = std::string("SELECT setval(pg_get_serial_sequence('") + i->table + "', '" +
                            i->column + "'), greatest(coalesce(max(" + i->column +
                            "), 0), ?1) + 1, false) FROM " + i->table;
    // Floors are looked up by table name alone. A table missing from the map gets 0, which leaves
    // the largest id in the table to decide.
    const auto floor = floors.find(i->table);
    StoreStmt s(db, sql.c_str());
    s.bind(1, floor == floors.end() ? 0LL : floor->second);
    // The SELECT is run for what setval does to the sequence; the number it returns isn't read.
    s.run();
  }
}

// Refreshes the planner's statistics for the tables of the installation schema and of every schema
// named by the user database prefix and a number. It collects the names first and then analyzes
// them in one command, so other schemas in the same database are left alone. It reads pg_tables
// and so works on PostgreSQL only.
void analyze_pg_installation(StoreDb& db) {
  std::string tables;
  {
    // quote_ident puts quotes around a name that needs them, so that the list can be pasted into
    // the command as it is. The block ends the query before ANALYZE runs on the same connection.
    StoreStmt s(db,
                "SELECT quote_ident(schemaname) || '.' || quote_ident(tablename) FROM pg_tables "
                "WHERE schemaname = CAST(?1 AS TEXT) OR schemaname ~ CAST(?2 AS TEXT) ORDER BY 1");
    // The anchors make the pattern cover the whole schema name: the prefix followed by 12 matches,
    // the prefix followed by 12_old doesn't. The prefix goes into the regular expression
    // unescaped, so it must not contain characters that have a meaning there.
    s.bind_utf8(1, kPgInstallationSchema).bind_utf8(2, std::string("^") + kPgUserDbSchemaPrefix + "[0-9]+$");
    while (s.step()) tables += (tables.empty() ? "" : ", ") + s.utf8(0);
  }
  // With no table found nothing may be sent: ANALYZE without a list would work through the whole
  // database.
  if (!tables.empty()) db.exec_script(("ANALYZE " + tables).c_str());
}

// Gives the largest history id known to the database, from the entries' rows or from the names of
// their records, whichever is higher. The names count because a record can outlast its entry: with
// entries up to 40 and a record HISTORY57 still there, the answer is 57. "HISTORY" has seven
// letters, so the number starts at character 8. The statement uses only SQL that both dialects
// accept. Once bring_user_db_rows_forward has deleted the left-over records, their ids no longer
// show up here.
long long highest_history_id_named(StoreDb& db) {
  // An entry's record is named "HISTORY" and the entry's id (append_history).
  StoreStmt s(
      db,
      "SELECT max(n) FROM (SELECT max(id) AS n FROM history UNION ALL SELECT max(CAST(substr(x.name, 8) "
      "AS BIGINT)) FROM entity x JOIN entity_def d ON d.id = x.entity_def_id WHERE d.system_kind = ?1 "
      "AND x.name LIKE 'HISTORY%') AS named");
  // Only records whose type has this system kind are counted, so a record of another type that
  // happens to be called HISTORY99 doesn't raise the result.
  s.bind(1, kHistoryEntityKind);
  // max gives one row even when it has nothing to look at, with NULL in it; that case becomes 0,
  // as does the lack of a row.
  return s.step() && !s.is_null(0) ? s.int64(0) : 0;
}

namespace {

// Reads the layout version from store_meta. The value is stored as text and cast, so that versions
// compare as numbers and 10 comes after 9. A database without the row counts as version 0 and gets
// every step of the upgrade.
int user_db_version(StoreDb& db) {
  StoreStmt s(db, "SELECT CAST(value AS INTEGER) FROM store_meta WHERE key = 'version'");
  return s.step() ? s.int32(0) : 0;
}

// The tables of a user database whose rows the store deletes (kUserDbSchema).
const char* const kDeletedRowTables[] = {"entity", "history", "attachment", "bucket", "preference_bucket"};

// Version 5 on SQLite: each table of kDeletedRowTables hands out its ids with AUTOINCREMENT. SQLite changes a
// table's key only by making the table again: from its own layout, with its rows and its indexes. Copying
// the rows sets each table's high-water mark at its largest id; the history's goes past the entries its
// records still name. A table already made so (an earlier run) is left as it is. The caller has switched
// foreign keys off: dropping a table whose rows are referred to would delete through them.
void hand_out_ids_once(StoreDb& db) {
  for (const char* table : kDeletedRowTables) {
    std::string create;
    std::vector<std::string> indexes;
    {
      // Reads the table's own CREATE text and those of its indexes before anything is changed,
      // because dropping the table takes its indexes along. Indexes that SQLite makes itself for
      // UNIQUE and PRIMARY KEY have no text and are skipped; they come back with the new table.
      // The block closes the query first, since SQLite refuses to drop a table while a statement
      // is still reading.
      StoreStmt s(db, "SELECT type, sql FROM sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL");
      s.bind_utf8(1, table);
      while (s.step()) {
        if (s.utf8(0) == "table")
          create = s.utf8(1);
        else
          indexes.push_back(s.utf8(1));
      }
    }
    // This test is what makes a second run harmless. A table that doesn't exist leaves the text
    // empty, goes past this line and ends in the exception below.
    if (create.find(" AUTOINCREMENT") != std::string::npos) continue;
    // The table's own text: "CREATE TABLE", its name (quoted once SQLite renamed it), its columns.
    const size_t columns = create.find('(');
    // The match is literal, down to the spaces and the comma, as the layout writes it. A table
    // whose key is spelled in another way is refused, not guessed at.
    const std::string key = "id INTEGER PRIMARY KEY,";
    const size_t at = create.find(key);
    // "CREATE TABLE " is 13 characters long. All three conditions are checked before the first
    // edit, so a table of unexpected form is never touched; the exception also keeps
    // upgrade_user_db from reaching its commit.
    if (create.compare(0, 13, "CREATE TABLE ") != 0 || columns == std::string::npos ||
        at == std::string::npos)
      throw StoreError(std::string("the table ") + table + " of the user database has an unknown layout");
    // The position is one short of the key's end, in front of the comma, which gives "id INTEGER
    // PRIMARY KEY AUTOINCREMENT,". The insertion lies behind the opening parenthesis, so the
    // offset in columns still holds for the replacement that follows.
    create.insert(at + key.size() - 1, " AUTOINCREMENT");
    // The table and index names are the layout's own, never data.
    const std::string rebuilt = std::string(table) + "_rebuilt";
    // Replaces everything in front of the parenthesis, whether the name there is quoted or not:
    // "CREATE TABLE entity(" becomes "CREATE TABLE entity_rebuilt(". The columns and constraints
    // stay as they were, including a reference of bucket to itself.
    create.replace(0, columns, "CREATE TABLE " + rebuilt);
    // The new table is filled beside the old one and takes its name last. Renaming the old one out
    // of the way first could make the REFERENCES clauses of other tables follow it to the new
    // name. SELECT * is enough because both tables come from the same text and have their columns
    // in the same order.
    db.exec_script((create + "; INSERT INTO " + rebuilt + " SELECT * FROM " + table + "; DROP TABLE " +
                    table + "; ALTER TABLE " + rebuilt + " RENAME TO " + table + ";")
                       .c_str());
    // Only now are the index names free again, the old table having taken its indexes with it. For
    // entity this brings back entity_type, for bucket the unique bucket_name.
    for (const std::string& index : indexes) db.exec_script((index + ";").c_str());
  }
  // Comes after the loop, when history is sure to have AUTOINCREMENT and sqlite_sequence therefore
  // exists. With rows up to 40 and a record named HISTORY57 the mark goes from 40 to 57, and the
  // next entry gets 58, not an id that a record's name already uses. Taking the larger of the two
  // never lowers a mark that is already higher.
  const long long named = highest_history_id_named(db);
  StoreStmt raise(db, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'history'");
  raise.bind(1, named).run();
  // sqlite_sequence need not have a row for a table that never received one. The update then
  // changes nothing, and the row is put in here.
  if (raise.changes() == 0)
    StoreStmt(db, "INSERT INTO sqlite_sequence(name, seq) VALUES('history', ?1)").bind(1, named).run();
}

// Foreign keys off on a SQLite connection while it lasts (only outside a transaction can they be switched).
class ForeignKeysOff {
 public:
  // On PostgreSQL the pointer stays null and both the constructor and the destructor do nothing;
  // no table is made again there.
  explicit ForeignKeysOff(StoreDb& db) : db_(db.is_pg() ? nullptr : &db) {
    if (db_ != nullptr) db_->exec_script("PRAGMA foreign_keys = OFF;");
  }
  // Switches the keys on whatever they were before, so it suits connections that normally enforce
  // them. The exception is caught because one that leaves a destructor ends the program.
  ~ForeignKeysOff() {
    try {
      if (db_ != nullptr) db_->exec_script("PRAGMA foreign_keys = ON;");
    } catch (const StoreError&) {
      // Only a connection that no longer works refuses the pragma.
    }
  }
  // A copy would switch the keys back on at its own end, while the first object still counts on
  // them being off.
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  // Not owned; the connection must outlive this object. Null on PostgreSQL.
  StoreDb* db_;
};

}  // namespace

// Changes the rows, not the tables, from the given version to the current one and then records
// that version. It opens no transaction itself: the caller has to hold one, or a failure halfway
// could leave the rows deleted and the old version in place. The version passed in should be the
// one read under the lock.
void bring_user_db_rows_forward(StoreDb& db, int version) {
  if (version < 5) {
    // Deletes before version 5 left the history records of a deleted record behind (their entries' rows
    // went): they go as a delete now takes them.
    const char* const kLeftRecords =
        "(SELECT x.id FROM entity x JOIN entity_def d ON d.id = x.entity_def_id WHERE d.system_kind = ?1 AND "
        "x.name NOT IN (SELECT 'HISTORY' || h.id FROM history h))";
    // The values go first because they refer to the records, and PostgreSQL checks that reference.
    // Deleting them doesn't alter what the subquery looks at, so both statements pick the same
    // records. With history rows 40 and 41, HISTORY40 stays and HISTORY57 goes; with no history
    // rows at all, every record of that kind goes. NOT IN is reliable here since history.id, a
    // primary key, is never NULL.
    for (const std::string& sql : {std::string("DELETE FROM field_value WHERE entity_id IN ") + kLeftRecords,
                                   std::string("DELETE FROM entity WHERE id IN ") + kLeftRecords}) {
      StoreStmt s(db, sql.c_str());
      s.bind(1, kHistoryEntityKind).run();
    }
  }
  // Deleting and inserting also covers a database that has no version row, where an update would
  // change nothing. The delete is needed because key is the primary key and a second row for it
  // would be refused.
  StoreStmt(db, "DELETE FROM store_meta WHERE key = 'version'").run();
  StoreStmt(db, "INSERT INTO store_meta(key, value) VALUES('version', ?1)")
      .bind_utf8(1, std::to_string(kUserDbFormatVersion))
      .run();
}

// Brings a user database of either kind up to kUserDbFormatVersion, or does nothing if it is there
// already, so it can be called on every opening. It must not be called inside a transaction: the
// switch for the foreign keys would have no effect there on SQLite.
void upgrade_user_db(StoreDb& db) {
  // Read without a lock, so that the usual case of a current database costs one query and holds
  // nobody up.
  if (user_db_version(db) >= kUserDbFormatVersion) return;
  const ForeignKeysOff rebuilding(db);
  // Another process may upgrade the same database at the same time: the version is read again under the
  // write lock, and each step is one that a second run leaves as it was. SQLite's transaction holds the
  // file's write lock; on the server a lock on the layout's own table, held to the transaction's end and
  // taken by one upgrade at a time, keeps a second one out until the first has committed (reads go on).
  StoreDb::Transaction tx(db);
  if (db.is_pg()) db.exec_script("LOCK TABLE store_meta IN SHARE ROW EXCLUSIVE MODE");
  const int version = user_db_version(db);
  // Another process has finished the upgrade in the meantime. Nothing has been written yet, so
  // leaving without a commit loses nothing.
  if (version >= kUserDbFormatVersion) return;
  // Must have the same columns as entity_type in the two layouts. It comes before the tables are
  // made again, so that hand_out_ids_once finds the index on entity and creates it anew with the
  // table.
  db.exec_script("CREATE INDEX IF NOT EXISTS entity_type ON entity(entity_def_id, id, name);");
  // The server's identity columns never gave an id twice.
  if (!db.is_pg()) hand_out_ids_once(db);
  // Has to follow hand_out_ids_once: this deletes the history records without an entry, whose
  // names are the last trace of ids given out earlier. In the other order HISTORY57 would be gone
  // before the mark was raised, and a later entry could get 57 again.
  bring_user_db_rows_forward(db, version);
  // The index, the new tables, the deletions and the version number take effect together here, so
  // another connection never sees the new version on an old layout.
  tx.commit();
}

}  // namespace zrstore
