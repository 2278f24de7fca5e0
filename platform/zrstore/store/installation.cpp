/*
 * Gives typed access to the installation-wide tables: database sets, user databases, users,
 * groups, replicas and mail settings. Installation::current() keeps one opened object per home
 * folder for the whole process, and open() chooses PostgreSQL or SQLite and checks the format mark
 * before handing the object out. Queries follow one path: a column list is joined to a condition,
 * parameters are bound, and a row reader turns result columns into a struct by their index. An
 * empty conninfo stands for SQLite throughout, and open_userdb() uses it to open a user database
 * on the same backend.
 */
#include "platform/zrstore/store/installation.h"

#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <map>
#include <mutex>

namespace zrstore {

namespace {

// Each column list is joined with the rest of its statement at compile time.
#define ZRSTORE_DBSET_COLUMNS                                                                         \
  "SELECT id, name, description, coalesce(sso_hash, ''), vendor, server, connect_options, ldap_map, " \
  "everyone_group, local_replica FROM dbset "

// The indexes follow the order of ZRSTORE_DBSET_COLUMNS, so a column added or moved there must be
// changed here too. A null sso_hash arrives as an empty string through the coalesce.
DbSetRow dbset_row(const StoreStmt& s) {
  DbSetRow row;
  row.id = s.int64(0);
  row.name = s.text(1);
  row.description = s.text(2);
  row.sso_hash = s.utf8(3);
  row.vendor = s.int32(4);
  row.server = s.text(5);
  row.connect_options = s.text(6);
  row.ldap_map = s.int32(7);
  row.everyone_group = s.text(8);
  row.local_replica = s.text(9);
  return row;
}

#define ZRSTORE_USERDB_COLUMNS \
  "SELECT id, dbset_id, name, description, is_master, coalesce(file, ''), visible, is_test FROM userdb "

// Indexes follow ZRSTORE_USERDB_COLUMNS. Flags are stored as integers, and whatever is not zero
// reads as true.
UserDbRow userdb_row(const StoreStmt& s) {
  UserDbRow row;
  row.id = s.int64(0);
  row.dbset_id = s.int64(1);
  row.name = s.text(2);
  row.description = s.text(3);
  row.is_master = s.int64(4) != 0;
  row.file = s.utf8(5);
  row.visible = s.int64(6) != 0;
  row.is_test = s.int64(7) != 0;
  return row;
}

#define ZRSTORE_USER_COLUMNS                                                                            \
  "SELECT id, dbset_id, login, full_name, email, phone, misc_info, password_hash, active, privileges, " \
  "subscribe_all, auth_mode, master_replica, restricted FROM zr_user "

// Indexes follow ZRSTORE_USER_COLUMNS; a shifted index could put one text column into another's
// field without an error.
UserRow user_row(const StoreStmt& s) {
  UserRow row;
  row.id = s.int64(0);
  row.dbset_id = s.int64(1);
  row.login = s.text(2);
  row.full_name = s.text(3);
  row.email = s.text(4);
  row.phone = s.text(5);
  row.misc_info = s.text(6);
  row.password_hash = s.utf8(7);
  row.active = s.int64(8) != 0;
  // Read as 64 bits and then narrowed, the reverse of set_user_privileges(). A mask with its top
  // bit set, 0x80000000, is stored as the positive number 2147483648 and comes back unchanged.
  row.privileges = static_cast<unsigned>(s.int64(9));
  row.subscribe_all = s.int64(10) != 0;
  row.auth_mode = s.int32(11);
  row.master_replica = s.text(12);
  row.restricted = s.int64(13) != 0;
  return row;
}

#define ZRSTORE_GROUP_COLUMNS "SELECT id, dbset_id, name, active, subscribe_all FROM zr_group "

// Serves both ZRSTORE_GROUP_COLUMNS and the hand-written column list in groups_of_user(), so the
// two must keep the same order. The braces also rely on the member order of GroupRow.
GroupRow group_row(const StoreStmt& s) {
  return GroupRow{s.int64(0), s.int64(1), s.text(2), s.int64(3) != 0, s.int64(4) != 0};
}

// Matches the column order of the query in replicas().
ReplicaRow replica_row(const StoreStmt& s) { return ReplicaRow{s.int64(0), s.text(1), s.text(2)}; }

// The row a look-up finds, or none.
template <class Row>
std::optional<Row> first_row(StoreStmt& s, Row (*read)(const StoreStmt&)) {
  // Only the first row is read; callers narrow the condition so that one row is what they want.
  if (!s.step()) return std::nullopt;
  return read(s);
}

// Reads until step() reports no further row, keeping the order of the query. No match gives an
// empty vector, not an error.
template <class Row>
std::vector<Row> all_rows(StoreStmt& s, Row (*read)(const StoreStmt&)) {
  std::vector<Row> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

// For queries that select a single text column; only column 0 is read.
std::vector<std::u16string> texts(StoreStmt& s) {
  std::vector<std::u16string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

}  // namespace

// Looks in the map, opens outside the lock on a miss, then locks again to store the result. If
// open() throws, nothing is stored and the next call tries again.
std::shared_ptr<Installation> Installation::current() {
  // Under a lock of its own: the first call may come from any call of the model, reads included. The lock
  // is not held while the installation is opened, and neither is the store lock of a call that may let it
  // go (StoreUnlock): a database server that is slow or silent holds up the calls that wait for it, each up
  // to the connect time-out, and never queues every other call of the process (logons above all) behind
  // them. Two calls that open it at once each connect; the first to finish is kept.
  static std::mutex opened_mutex;
  // Holds a shared_ptr for each home folder, and nothing here removes one, so an installation
  // stays open once it has been stored.
  static std::map<std::string, std::shared_ptr<Installation>> opened;
  // Asked on each call, so a changed home folder leads to another entry rather than to the old
  // installation.
  std::string home = zr_store_home();
  {
    std::lock_guard<std::mutex> hold(opened_mutex);
    auto found = opened.find(home);
    if (found != opened.end()) return found->second;
  }
  std::shared_ptr<Installation> made;
  {
    // Its block ends before opened_mutex is taken again, so this object is not destroyed while
    // that mutex is held.
    StoreUnlock opening;
    made = open(home);
  }
  std::lock_guard<std::mutex> hold(opened_mutex);
  // emplace leaves an existing entry alone. If another call stored this home in the meantime, its
  // installation is returned and the one made here is dropped, so callers end up sharing one
  // object.
  return opened.emplace(home, std::move(made)).first->second;
}

// Connects first and then proves that the database is an installation. Either failure is reported
// to the operator in detail and thrown to the caller as a StoreError with a more general text.
std::shared_ptr<Installation> Installation::open(const std::string& home) {
  std::unique_ptr<StoreDb> db;
  // Stays empty for SQLite. The error texts below and later open_userdb() tell the backends apart
  // by it.
  std::string conninfo;
  try {
    if (zr_store_read_pg_setting(home, conninfo))
      db = std::make_unique<StoreDb>(
          PgDb::connect(conninfo, std::string("SET search_path TO ") + kPgInstallationSchema));
    else
      db = std::make_unique<StoreDb>(SqliteDb::open(zr_store_installation_path(home), false));
  } catch (const std::runtime_error& e) {
    // The operator learns the setting, the folder and the reason; the client the reason alone, never a
    // path of the server, nor the database server's host, port or login (nor the password: the setting
    // holds none).
    const StoreError* store_error = dynamic_cast<const StoreError*>(&e);
    // A problem with the home folder itself takes precedence over the error caught here, which may
    // be no more than its consequence.
    const std::string problem = zr_store_home_problem();
    zr_store_report_home_problem(!problem.empty() ? problem
                                                  : zr_store_home_setting() + " " + home + ": " +
                                                        (store_error != nullptr ? store_error->operator_text()
                                                                                : std::string(e.what())));
    // The caught reason is added only when conninfo has been filled. With SQLite the caller gets
    // the general sentence alone, while operator_text() goes to the report only.
    throw StoreError(
        std::string("no change-request installation can be opened in the configured home folder") +
        (conninfo.empty() ? "" : std::string(": ") + e.what()));
  }
  std::u16string format;
  // The reason used when the query runs but finds no mark, or finds a different one; a failed
  // query replaces it.
  std::string format_failure = "it holds no installation's format mark";
  try {
    StoreStmt s(*db, "SELECT value FROM store_meta WHERE key = 'format'");
    if (s.step()) format = s.text(0);
  } catch (const StoreError& e) {
    // Not rethrown: format is still empty, so the check below turns a failed query into the same
    // "not an installation" error as a missing mark.
    format_failure = e.what();
  }
  if (format != u"zrstore-installation") {
    const std::string what = conninfo.empty() ? std::string(kInstallationFileName) : "the database";
    zr_store_report_home_problem(zr_store_home_setting() + " " + home + ": " + what +
                                 " is not a change-request installation (" + format_failure + ")");
    throw StoreError(conninfo.empty()
                         ? "the change-request installation file of the configured home folder is not an "
                           "installation"
                         : "the database of the configured home folder holds no change-request installation");
  }
  // The connection string goes along because open_userdb() needs it for connections of its own.
  return std::shared_ptr<Installation>(new Installation(home, std::move(conninfo), std::move(db)));
}

std::vector<DbSetRow> Installation::dbsets() {
  StoreStmt s(db(), ZRSTORE_DBSET_COLUMNS "ORDER BY id");
  return all_rows(s, dbset_row);
}

std::optional<DbSetRow> Installation::find_dbset(const std::u16string& name) {
  StoreStmt s(db(), ZRSTORE_DBSET_COLUMNS "WHERE name = ?1");
  s.bind(1, name);
  return first_row(s, dbset_row);
}

// Master databases come first, then the rest by position. With positions 0, 1 and 2 and the master
// at 2, the order is 2, 0, 1.
std::vector<UserDbRow> Installation::userdbs(long long dbset_id) {
  StoreStmt s(db(), ZRSTORE_USERDB_COLUMNS "WHERE dbset_id = ?1 ORDER BY is_master DESC, position");
  s.bind(1, dbset_id);
  return all_rows(s, userdb_row);
}

// The set is part of the condition, so a database of the same name in another set is not found.
std::optional<UserDbRow> Installation::find_userdb(long long dbset_id, const std::u16string& name) {
  StoreStmt s(db(), ZRSTORE_USERDB_COLUMNS "WHERE dbset_id = ?1 AND name = ?2");
  s.bind(1, dbset_id).bind(2, name);
  return first_row(s, userdb_row);
}

std::optional<UserRow> Installation::find_user(long long dbset_id, const std::u16string& login) {
  StoreStmt s(db(), ZRSTORE_USER_COLUMNS "WHERE dbset_id = ?1 AND login = ?2");
  s.bind(1, dbset_id).bind(2, login);
  return first_row(s, user_row);
}

// An id that belongs to another set gives no row, so the caller need not compare dbset_id itself.
std::optional<UserRow> Installation::user_by_id(long long dbset_id, long long id) {
  StoreStmt s(db(), ZRSTORE_USER_COLUMNS "WHERE dbset_id = ?1 AND id = ?2");
  s.bind(1, dbset_id).bind(2, id);
  return first_row(s, user_row);
}

std::vector<UserRow> Installation::users(long long dbset_id) {
  StoreStmt s(db(), ZRSTORE_USER_COLUMNS "WHERE dbset_id = ?1 ORDER BY position");
  s.bind(1, dbset_id);
  return all_rows(s, user_row);
}

std::optional<GroupRow> Installation::find_group(long long dbset_id, const std::u16string& name) {
  StoreStmt s(db(), ZRSTORE_GROUP_COLUMNS "WHERE dbset_id = ?1 AND name = ?2");
  s.bind(1, dbset_id).bind(2, name);
  return first_row(s, group_row);
}

std::optional<GroupRow> Installation::group_by_id(long long dbset_id, long long id) {
  StoreStmt s(db(), ZRSTORE_GROUP_COLUMNS "WHERE dbset_id = ?1 AND id = ?2");
  s.bind(1, dbset_id).bind(2, id);
  return first_row(s, group_row);
}

std::vector<GroupRow> Installation::groups(long long dbset_id) {
  StoreStmt s(db(), ZRSTORE_GROUP_COLUMNS "WHERE dbset_id = ?1 ORDER BY position");
  s.bind(1, dbset_id);
  return all_rows(s, group_row);
}

// Inactive groups are left out, unlike in groups(), which lists them with their flag.
std::vector<GroupRow> Installation::groups_of_user(long long user_id) {
  StoreStmt s(
      db(),
      "SELECT g.id, g.dbset_id, g.name, g.active, g.subscribe_all FROM zr_group g "
      "JOIN group_member m ON m.group_id = g.id WHERE m.user_id = ?1 AND g.active <> 0 ORDER BY g.position");
  s.bind(1, user_id);
  return all_rows(s, group_row);
}

// The active flag of the users is not looked at, so inactive members are listed too.
std::vector<std::u16string> Installation::member_logins(long long group_id) {
  StoreStmt s(db(),
              "SELECT u.login FROM zr_user u JOIN group_member m ON m.user_id = u.id WHERE m.group_id = ?1 "
              "ORDER BY u.position");
  s.bind(1, group_id);
  return texts(s);
}

// Lists stored subscriptions only. A user with subscribe_all set and no rows gets an empty list;
// is_subscribed() is the one that weighs that flag and the groups.
std::vector<std::u16string> Installation::user_subscriptions(long long user_id) {
  StoreStmt s(
      db(),
      "SELECT d.name FROM userdb d JOIN user_subscription x ON x.userdb_id = d.id WHERE x.user_id = ?1 "
      "ORDER BY d.position");
  s.bind(1, user_id);
  return texts(s);
}

// As with users, the group's subscribe_all flag is not expanded into names here.
std::vector<std::u16string> Installation::group_subscriptions(long long group_id) {
  StoreStmt s(
      db(),
      "SELECT d.name FROM userdb d JOIN group_subscription x ON x.userdb_id = d.id WHERE x.group_id = ?1 "
      "ORDER BY d.position");
  s.bind(1, group_id);
  return texts(s);
}

// Goes from cheapest to dearest: the flag in the row passed in, the user's own subscription, then
// the groups. The flag is as old as that row, since it is not read again.
bool Installation::is_subscribed(const UserRow& user, long long userdb_id) {
  if (user.subscribe_all) return true;
  StoreStmt direct(db(), "SELECT 1 FROM user_subscription WHERE user_id = ?1 AND userdb_id = ?2");
  direct.bind(1, user.id).bind(2, userdb_id);
  if (direct.step()) return true;
  // An active group counts if it subscribes to everything or to this database. A group subscribed
  // only to database 7 gives true for 7 and false for 8; once inactive it gives neither.
  StoreStmt by_group(db(),
                     "SELECT 1 FROM zr_group g JOIN group_member m ON m.group_id = g.id "
                     "WHERE m.user_id = ?1 AND g.active <> 0 AND (g.subscribe_all <> 0 OR EXISTS("
                     "SELECT 1 FROM group_subscription x WHERE x.group_id = g.id AND x.userdb_id = ?2))");
  by_group.bind(1, user.id).bind(2, userdb_id);
  return by_group.step();
}

std::vector<ReplicaRow> Installation::replicas(long long dbset_id) {
  StoreStmt s(db(), "SELECT id, name, host FROM replica WHERE dbset_id = ?1 ORDER BY id");
  s.bind(1, dbset_id);
  return all_rows(s, replica_row);
}

// Returned in the order in which set_mail_settings() stored them.
std::vector<std::u16string> Installation::mail_settings(long long dbset_id) {
  StoreStmt s(db(), "SELECT value FROM mail_setting WHERE dbset_id = ?1 ORDER BY position");
  s.bind(1, dbset_id);
  return texts(s);
}

// A column name cannot be a bound parameter, so each choice has a fixed statement. The value
// itself is always bound and never becomes part of the SQL text.
void Installation::set_user_text(long long user_id, UserText column, const std::u16string& value) {
  const char* statement = nullptr;
  switch (column) {
    case UserText::kFullName: statement = "UPDATE zr_user SET full_name = ?2 WHERE id = ?1"; break;
    case UserText::kEmail: statement = "UPDATE zr_user SET email = ?2 WHERE id = ?1"; break;
    case UserText::kPhone: statement = "UPDATE zr_user SET phone = ?2 WHERE id = ?1"; break;
    case UserText::kMiscInfo: statement = "UPDATE zr_user SET misc_info = ?2 WHERE id = ?1"; break;
    case UserText::kPasswordHash: statement = "UPDATE zr_user SET password_hash = ?2 WHERE id = ?1"; break;
  }
  StoreStmt s(db(), statement);
  s.bind(1, user_id).bind(2, value);
  s.run();
}

void Installation::set_user_active(long long user_id, bool active) {
  StoreStmt s(db(), "UPDATE zr_user SET active = ?2 WHERE id = ?1");
  // The LL literals give bind() the same integer type as the ids, and the readers take any nonzero
  // value as true.
  s.bind(1, user_id).bind(2, active ? 1LL : 0LL);
  s.run();
}

void Installation::set_user_privileges(long long user_id, unsigned privileges) {
  StoreStmt s(db(), "UPDATE zr_user SET privileges = ?2 WHERE id = ?1");
  // Widening from unsigned keeps the number positive, which user_row() relies on when it narrows
  // it again.
  s.bind(1, user_id).bind(2, static_cast<long long>(privileges));
  s.run();
}

void Installation::set_user_auth_mode(long long user_id, int auth_mode) {
  StoreStmt s(db(), "UPDATE zr_user SET auth_mode = ?2 WHERE id = ?1");
  s.bind(1, user_id).bind(2, static_cast<long long>(auth_mode));
  s.run();
}

// The new user goes to the end of its set: with positions 0, 1 and 4 it gets 5. In an empty set
// max() is null, coalesce makes it -1, and the first position is 0.
UserRow Installation::create_user(long long dbset_id, const std::u16string& login) {
  StoreStmt s(
      db(),
      "INSERT INTO zr_user(dbset_id, login, password_hash, position) "
      "VALUES(?1, ?2, '', (SELECT coalesce(max(position), -1) + 1 FROM zr_user WHERE dbset_id = ?1))");
  s.bind(1, dbset_id).bind(2, login);
  s.run();
  // Read back rather than assembled here, because the id and the columns not named in the insert
  // are filled in by the database.
  return *find_user(dbset_id, login);
}

// Replaces the whole list; an empty vector leaves the set without mail settings.
void Installation::set_mail_settings(long long dbset_id, const std::vector<std::u16string>& settings) {
  // Opened before the row lock below, since PostgreSQL holds such a lock only until its
  // transaction ends. The lock must also precede the delete, or two writers could both clear the
  // old list and then both insert.
  StoreDb::Transaction tx(db());
  // On the server another process replacing the set's settings waits for this one, and then replaces what
  // this one stored rather than mixing the two.
  if (db().is_pg())
    StoreStmt(db(), "SELECT id FROM dbset WHERE id = ?1 FOR NO KEY UPDATE").bind(1, dbset_id).run();
  StoreStmt clear(db(), "DELETE FROM mail_setting WHERE dbset_id = ?1");
  clear.bind(1, dbset_id);
  clear.run();
  // Positions restart at 0 on each replacement, so two settings get 0 and 1 whatever was stored
  // before.
  long long position = 0;
  for (const std::u16string& setting : settings) {
    StoreStmt s(db(), "INSERT INTO mail_setting(dbset_id, position, value) VALUES(?1, ?2, ?3)");
    s.bind(1, dbset_id).bind(2, position++).bind(3, setting);
    s.run();
  }
  // Comes after the last insert, so the delete and the new rows take effect together.
  tx.commit();
}

void Installation::set_user_restricted(long long user_id, bool restricted) {
  StoreStmt s(db(), "UPDATE zr_user SET restricted = ?2 WHERE id = ?1");
  s.bind(1, user_id).bind(2, restricted ? 1LL : 0LL);
  s.run();
}

// Belongs to the installation as a whole, so no set is asked for; sorted by name to give a stable
// order.
std::vector<std::pair<std::u16string, std::u16string>> Installation::product_info() {
  StoreStmt s(db(), "SELECT name, value FROM product_info ORDER BY name");
  std::vector<std::pair<std::u16string, std::u16string>> out;
  while (s.step()) out.emplace_back(s.text(0), s.text(1));
  return out;
}

// The meaning of row.file depends on the backend: PostgreSQL gets it together with the connection
// string, while SQLite takes it as a path below the home folder. Home "/data" and file "a.db" give
// "/data/a.db".
std::shared_ptr<UserDatabase> Installation::open_userdb(const UserDbRow& row) const {
  if (!conninfo_.empty()) return UserDatabase::open_pg(conninfo_, row.file);
  return UserDatabase::open(home_ + "/" + row.file);
}

}  // namespace zrstore
