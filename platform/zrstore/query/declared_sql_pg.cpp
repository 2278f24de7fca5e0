#include "platform/zrstore/query/declared_sql_pg.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/envsettings/env_setting.h"

namespace zrstore {

namespace {

constexpr unsigned int kBoolOid = 16;
constexpr unsigned int kByteaOid = 17;
constexpr unsigned int kInt8Oid = 20;
constexpr unsigned int kInt2Oid = 21;
constexpr unsigned int kInt4Oid = 23;
constexpr unsigned int kFloat4Oid = 700;
constexpr unsigned int kFloat8Oid = 701;
constexpr unsigned int kNumericOid = 1700;

// Roles of several installations on one server may be made at once: a role made meanwhile is one made.
constexpr const char* kDuplicateObject = "42710";
constexpr const char* kUniqueViolation = "23505";
constexpr const char* kInsufficientPrivilege = "42501";

// Whether a function a statement calls, by its name as a plan of the server writes it (`qualifier` empty
// when it is written without one), is one a statement may not call: a function of the catalog that writes
// (large objects, sequences), holds locks past the call, notifies other sessions, writes to the log of
// changes, changes settings of the session, runs other SQL text or reads the session's cursors, stops
// other sessions or administers the server; the guard's function that runs the statements; and a function
// of any other schema (an extension's, which may reach other connections).
bool refused_function(const std::string& qualifier, const std::string& name) {
  if (!qualifier.empty() && qualifier != "pg_catalog")
    return !(qualifier == DeclaredSqlPg::kFunctionSchema && (name == "randomblob" || name == "zeroblob"));
  static const char* const kPrefixes[] = {"lo_",
                                          "pg_advisory",
                                          "pg_try_advisory",
                                          "pg_logical_",
                                          "pg_replication_",
                                          "query_to_xml",
                                          "cursor_to_xml",
                                          "pg_stat_reset",
                                          "pg_backup_",
                                          "pg_wal_replay_",
                                          "binary_upgrade_",
                                          "pg_create_",
                                          "pg_drop_",
                                          "pg_copy_",
                                          "pg_rotate_logfile"};
  static const char* const kNames[] = {"loread",
                                       "lowrite",
                                       "nextval",
                                       "setval",
                                       "setseed",
                                       "set_config",
                                       "pg_notify",
                                       "pg_cancel_backend",
                                       "pg_terminate_backend",
                                       "ts_stat",
                                       "ts_rewrite",
                                       "pg_export_snapshot",
                                       "gin_clean_pending_list",
                                       "brin_summarize_new_values",
                                       "brin_summarize_range",
                                       "brin_desummarize_range",
                                       "pg_reload_conf",
                                       "pg_switch_wal",
                                       "pg_promote",
                                       "pg_nextoid",
                                       "pg_import_system_collations",
                                       "pg_stop_making_pinned_objects",
                                       "declared_statement"};
  for (const char* prefix : kPrefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  for (const char* refused : kNames)
    if (name == refused) return true;
  return false;
}

// The first function a plan written by EXPLAIN (VERBOSE) calls that a statement may not call, or empty. A
// call is a name, with its qualifiers, that an opening parenthesis follows at once; quoted texts are
// passed over.
std::string refused_call(const std::string& plan) {
  const auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  size_t i = 0;
  while (i < plan.size()) {
    if (plan[i] == '\'') {
      for (++i; i < plan.size(); ++i)
        if (plan[i] == '\'' && (i + 1 >= plan.size() || plan[++i] != '\'')) break;
      continue;
    }
    if (plan[i] != '"' && !(name_char(plan[i]) && !std::isdigit(static_cast<unsigned char>(plan[i])))) {
      ++i;
      continue;
    }
    std::vector<std::string> parts;
    for (;;) {
      std::string part;
      if (i < plan.size() && plan[i] == '"') {
        for (++i; i < plan.size(); ++i) {
          if (plan[i] == '"' && (i + 1 >= plan.size() || plan[i + 1] != '"')) break;
          if (plan[i] == '"') ++i;
          part += plan[i];
        }
        ++i;
      } else {
        while (i < plan.size() && name_char(plan[i])) part += plan[i++];
      }
      parts.push_back(part);
      if (i + 1 < plan.size() && plan[i] == '.' && (plan[i + 1] == '"' || name_char(plan[i + 1]))) {
        ++i;
        continue;
      }
      break;
    }
    if (i < plan.size() && plan[i] == '(') {
      const std::string name = parts.back();
      parts.pop_back();
      std::string qualifier;
      for (const std::string& part : parts) qualifier += (qualifier.empty() ? "" : ".") + part;
      if (refused_function(qualifier, name)) return name;
    }
  }
  return std::string();
}

[[noreturn]] void refuse(const std::string& why) {
  throw PaMsgException(zr_msg::kInvalidArgument, u"The declared SQL is refused: " + from_utf8(why));
}

[[noreturn]] void failed(const std::string& why) {
  throw PaMsgException(zr_msg::kInvalidArgument, u"The declared SQL failed: " + from_utf8(why));
}

// A name as an SQL identifier: quoted, embedded quotes doubled.
std::string identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The server's own words of a failure: its primary message without the severity and the lines after it.
std::string primary_message(const std::string& what) {
  std::string text = what;
  const size_t severity = text.find("ERROR:");
  if (severity != std::string::npos) text.erase(0, severity + 6);
  const size_t line = text.find('\n');
  if (line != std::string::npos) text.erase(line);
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The name written at a character position (from 1) of the statement, as SQLite names it in a refusal: its
// parts joined by dots, a quoted part without its quotes; empty when there is none.
std::string name_at(const std::string& sql, int position) {
  size_t at = 0;
  for (int skipped = 1; skipped < position && at < sql.size(); ++skipped) {
    ++at;
    while (at < sql.size() && (static_cast<unsigned char>(sql[at]) & 0xC0) == 0x80) ++at;
  }
  std::string name;
  while (at < sql.size()) {
    if (sql[at] == '"') {
      for (++at; at < sql.size(); ++at) {
        if (sql[at] == '"' && (at + 1 >= sql.size() || sql[at + 1] != '"')) break;
        if (sql[at] == '"') ++at;
        name += sql[at];
      }
      if (at >= sql.size()) return std::string();
      ++at;
    } else {
      const size_t start = at;
      while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_' ||
                                 sql[at] == '$' || static_cast<unsigned char>(sql[at]) >= 0x80))
        ++at;
      if (at == start) break;
      name.append(sql, start, at - start);
    }
    if (at >= sql.size() || sql[at] != '.') break;
    name += '.';
    ++at;
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The number of arguments in a function's signature as the server writes it ("upper(integer, integer)").
int argument_count(const std::string& signature) {
  const size_t open = signature.find('(');
  if (open == std::string::npos || open + 1 >= signature.size() || signature[open + 1] == ')') return 0;
  int count = 1;
  int depth = 0;
  for (size_t i = open + 1; i < signature.size(); ++i) {
    if (signature[i] == '(') ++depth;
    if (signature[i] == ')' && depth-- == 0) break;
    if (signature[i] == ',' && depth == 0) ++count;
  }
  return count;
}

// A statement of constant text, or of text and parameters, through the connection's bounded exchange.
PGresult* exchange_text(storecommon::PgDb& db, const std::string& sql) {
  return db.exchange([&](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); });
}

PGresult* exchange_params(storecommon::PgDb& db, const std::string& sql, int count,
                          const char* const* values) {
  return db.exchange([&](PGconn* conn) {
    return PQsendQueryParams(conn, sql.c_str(), count, nullptr, values, nullptr, nullptr, 0);
  });
}

std::string ascii_lower(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// randomblob and zeroblob as SQLite has them, refusing sizes over the SQLite guard's bound with its words.
std::string made_blob_functions() {
  const std::string schema = DeclaredSqlPg::kFunctionSchema;
  const std::string bound = std::to_string(1 << 20);
  const std::string refusal = "IF n > " + bound +
                              " THEN RAISE EXCEPTION 'a blob made by the query is limited to " + bound +
                              " bytes'; END IF; ";
  return "CREATE SCHEMA IF NOT EXISTS " + schema + "; CREATE OR REPLACE FUNCTION " + schema +
         ".randomblob(n bigint) RETURNS bytea LANGUAGE plpgsql VOLATILE AS $f$BEGIN " + refusal +
         "RETURN (SELECT decode(string_agg(lpad(to_hex(floor(random() * 256)::integer), 2, '0'), ''), 'hex') "
         "FROM "
         "generate_series(1, greatest(n, 1))); END$f$; CREATE OR REPLACE FUNCTION " +
         schema + ".zeroblob(n bigint) RETURNS bytea LANGUAGE plpgsql IMMUTABLE AS $f$BEGIN " + refusal +
         "RETURN decode(repeat('00', greatest(n, 0)::integer), 'hex'); END$f$; ";
}

// The function that runs a statement given as its argument, owned by the role and run with its rights: inside
// it neither the role nor the session's authorization can be changed, and the time bound it sets is its own
// again whatever the statement sets. The statement's text is never stored: it lives in the calling session
// only. The store's user alone may call it, never the role, so that a statement cannot run another text
// through it (several statements in one). Its new owner may take it only while it may create in the schema,
// which the script grants it for its own transaction alone.
std::string made_statement_function(const std::string& role) {
  const std::string schema = DeclaredSqlPg::kFunctionSchema;
  const std::string function = std::string(DeclaredSqlPg::kStatementFunction) + "(text)";
  return std::string("CREATE OR REPLACE FUNCTION ") + DeclaredSqlPg::kStatementFunction +
         "(statement text) RETURNS SETOF record LANGUAGE plpgsql SECURITY DEFINER SET statement_timeout = " +
         std::to_string(DeclaredSqlPg::kStatementTimeoutMs) +
         " AS $f$BEGIN RETURN QUERY EXECUTE statement; END$f$; REVOKE ALL ON FUNCTION " + function +
         " FROM PUBLIC; GRANT CREATE ON SCHEMA " + schema + " TO " + role + "; ALTER FUNCTION " + function +
         " OWNER TO " + role + "; REVOKE CREATE ON SCHEMA " + schema + " FROM " + role +
         "; GRANT EXECUTE ON FUNCTION " + function + " TO CURRENT_USER; REVOKE EXECUTE ON FUNCTION " +
         function + " FROM " + role + "; ";
}

}  // namespace

namespace {

const envsettings::NumberSetting kMostConnections("ZRSTORE_DECLARED_SQL_CONNECTIONS", {1, 64},
                                                  DeclaredSqlConnections::kDefaultMost);
const envsettings::NumberSetting kMaxRows("ZRSTORE_DECLARED_SQL_MAX_ROWS", {1, 100000000},
                                          DeclaredSqlPg::kDefaultMaxRows);

}  // namespace

long long DeclaredSqlPg::max_rows() { return kMaxRows.value(); }

std::string DeclaredSqlPg::ran_too_long() {
  return "it ran too long (a declared statement may run for at most " +
         std::to_string(kStatementTimeoutMs / 1000) + " s on a database server, its planning included, and " +
         std::to_string(static_cast<long long>(kMaxEngineSteps)) + " steps of the engine on SQLite)";
}

int DeclaredSqlConnections::most() { return static_cast<int>(kMostConnections.value()); }

bool DeclaredSqlPg::is_role_name(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && (i == 0 || c < '0' || c > '9')) return false;
  }
  return true;
}

namespace {

// Runs `sql`, the making of a role or of a role's member, in a savepoint of the caller's transaction. Roles
// belong to the whole server: another build or move into another database may make the same one at the same
// moment, and the server then refuses this making as a duplicate. What the other made is taken as made here
// when `made` finds it, and the caller's transaction goes on.
void make_unless_made_meanwhile(storecommon::StoreDb& db, const std::string& sql,
                                const std::function<bool()>& made) {
  try {
    storecommon::StoreDb::Savepoint attempt(db);
    db.exec_script(sql.c_str());
    attempt.release();
  } catch (const storecommon::PgError& error) {
    // The savepoint is rolled back by now.
    if (error.connection_lost() ||
        (error.sqlstate() != kDuplicateObject && error.sqlstate() != kUniqueViolation))
      throw;
    if (!made()) throw;
  }
}

}  // namespace

void DeclaredSqlPg::prepare_role(storecommon::StoreDb& db, const std::string& role) {
  if (!is_role_name(role))
    throw storecommon::StoreError("the role for declared SQL, \"" + role +
                                  "\", is not a role name (lower-case letters, digits and _, at most 63)");
  std::string login;
  bool may_make_roles = false;
  {
    storecommon::StoreStmt s(db,
                             "SELECT current_user, rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = "
                             "current_user");
    if (!s.step()) throw storecommon::StoreError("the login of the connection is not a role of the server");
    login = s.utf8(0);
    may_make_roles = s.int64(1) != 0;
  }
  const std::string prepared = "an administrator makes it beforehand (CREATE ROLE " + role +
                               " NOLOGIN; GRANT " + role + " TO " + login +
                               ";) and the tool names it with "
                               "--declared-sql-role " +
                               role;
  // Whether the role exists, and whether it may do more than hold rights.
  const auto find = [&db, &role](bool& wider) {
    storecommon::StoreStmt found(
        db,
        "SELECT rolsuper OR rolcanlogin OR rolcreaterole OR rolcreatedb OR rolbypassrls "
        "OR rolreplication OR EXISTS (SELECT FROM pg_auth_members m WHERE m.member = "
        "r.oid) FROM pg_roles r WHERE rolname = CAST(?1 AS TEXT)");
    found.bind_utf8(1, role);
    if (!found.step()) return false;
    wider = found.int64(0) != 0;
    return true;
  };
  bool wider = false;
  if (!find(wider)) {
    if (!may_make_roles)
      throw storecommon::StoreError("declared SQL runs under the role " + role +
                                    ", which does not exist, and the login " + login +
                                    " may not make roles (it lacks CREATEROLE): " + prepared);
    make_unless_made_meanwhile(db, "CREATE ROLE " + role + " NOLOGIN", [&] { return find(wider); });
  }
  if (wider) {
    throw storecommon::StoreError(
        "the role " + role +
        " may do more than hold rights (it may log in, make roles or databases, pass "
        "row security, replicate or take the rights of other roles): declared SQL "
        "runs under a role of no rights of its own");
  }
  const auto is_member = [&db, &role] {
    storecommon::StoreStmt member(db, "SELECT pg_has_role(current_user, CAST(?1 AS TEXT), 'MEMBER')");
    member.bind_utf8(1, role);
    return member.step() && member.int64(0) != 0;
  };
  if (!is_member()) {
    if (!may_make_roles)
      throw storecommon::StoreError("the login " + login + " is not a member of the role " + role +
                                    " that declared SQL runs under: an administrator grants it (GRANT " +
                                    role + " TO " + login + ";)");
    make_unless_made_meanwhile(db, "GRANT " + role + " TO CURRENT_USER", is_member);
  }
  storecommon::StoreStmt named(db, (std::string("INSERT INTO ") + kPgInstallationSchema +
                                    ".store_meta(key, value) VALUES(CAST(?1 AS TEXT), CAST(?2 AS TEXT)) ON "
                                    "CONFLICT (key) DO UPDATE SET value = excluded.value")
                                       .c_str());
  named.bind_utf8(1, kRoleSetting).bind_utf8(2, role).run();
}

DeclaredSqlConnections::~DeclaredSqlConnections() {
  if (budget_) budget_->remove_holder(this);
}

std::shared_ptr<DeclaredSqlConnections::Connection> DeclaredSqlConnections::take(
    const storecommon::PgDb& userdb) {
  note_client();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connections_.size() >= static_cast<size_t>(most())) {
      std::shared_ptr<Connection> chosen;
      for (const std::shared_ptr<Connection>& connection : connections_)
        if (!chosen || connection->statements < chosen->statements) chosen = connection;
      ++chosen->statements;
      return chosen;
    }
  }
  // The place is taken without the lock: to make room the budget may close idle connections of others,
  // and its sweep calls this object's under the budget's own lock.
  std::call_once(budgeted_, [&] {
    budget_ = ConnectionBudget::of(userdb.conninfo());
    budget_->add_holder(this);
  });
  std::shared_ptr<void> place = budget_->take(ConnectionBudget::Use::kDeclaredSql);
  if (!place)
    throw PaMsgException(zr_msg::kStoreFailure,
                         u"Every connection this server may give declared SQL is in use: try again later.");
  auto made = std::make_shared<Connection>();
  try {
    // Everything a declared statement asks of the server on it, its plan included, is bounded as its run.
    made->db = userdb.connect_again(std::string(), DeclaredSqlPg::kStatementTimeoutMs / 1000.0);
  } catch (const storecommon::StoreError& error) {
    throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
  }
  made->db->set_place(std::move(place));
  made->statements = 1;
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.push_back(made);
  return made;
}

void DeclaredSqlConnections::give_back(const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A connection no statement uses goes: an idle session holds none.
  if (--connection->statements == 0)
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
}

void DeclaredSqlConnections::note_client() {
  const ClientSocket calling = ClientSocket::current();
  if (!calling.known()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = calling;
}

void DeclaredSqlConnections::close() noexcept { close_connections(true); }

void DeclaredSqlConnections::sweep(ConnectionBudget::Clock::time_point) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connections_.empty() || !client_.gone()) return;
  }
  close_connections(false);
}

void DeclaredSqlConnections::close_connections(bool wait) noexcept {
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(connections_);
  }
  std::vector<std::shared_ptr<Connection>> busy;
  for (const std::shared_ptr<Connection>& connection : closing) {
    std::unique_lock<std::mutex> use(connection->mutex, std::defer_lock);
    if (wait) {
      use.lock();
    } else if (!use.try_lock()) {
      // A call is using it: the client is back, or the next sweep closes it.
      busy.push_back(connection);
      continue;
    }
    connection->db->close();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.insert(connections_.end(), busy.begin(), busy.end());
}

size_t DeclaredSqlConnections::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

DeclaredSqlPg::DeclaredSqlPg(const storecommon::PgDb& userdb,
                             const std::shared_ptr<DeclaredSqlConnections>& connections)
    : connections_(connections), connection_(connections->take(userdb)), db_(connection_->db.get()) {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  // Through a statement of the layer, which connects again first when the server closed the connection.
  std::string schema;
  try {
    storecommon::PgStmt current(*db_, "SELECT quote_ident(current_schema())");
    if (current.step()) schema = current.utf8(0);
    // The role the tools made or took for the installation; a name that is not a plain role name is never
    // put into a statement.
    role_ = kRole;
    const std::string named_sql = std::string("SELECT value FROM ") + kPgInstallationSchema +
                                  ".store_meta WHERE key = '" + kRoleSetting + "'";
    storecommon::PgStmt named(*db_, named_sql.c_str());
    if (named.step() && !named.is_null(0)) role_ = named.utf8(0);
  } catch (const storecommon::StoreError& error) {
    connections_->give_back(connection_);
    throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
  }
  if (!is_role_name(role_)) {
    connections_->give_back(connection_);
    throw PaMsgException(zr_msg::kStoreFailure, u"The installation names no valid role for declared SQL.");
  }
  schema_prefix_ = schema + ".";
  search_path_ = "SET LOCAL search_path TO " + schema + ", " + kFunctionSchema;
}

DeclaredSqlPg::~DeclaredSqlPg() {
  {
    std::lock_guard<std::mutex> lock(connection_->mutex);
    stmt_.reset();
  }
  connections_->give_back(connection_);
}

void DeclaredSqlPg::allow_role() {
  const std::string& role = role_;
  const std::string functions = kFunctionSchema;
  // Once made, the role and its rights are only looked at, so that declared statements start side by side.
  const std::string made =
      "SELECT coalesce((SELECT pg_has_role(r.oid, 'MEMBER') AND has_schema_privilege(r.oid, "
      "current_schema(), 'USAGE') AND has_schema_privilege(r.oid, to_regnamespace('" +
      functions + "')::oid, 'USAGE') AND to_regprocedure('" + functions +
      ".randomblob(bigint)') IS NOT NULL AND to_regprocedure('" + functions +
      ".zeroblob(bigint)') IS NOT NULL AND has_function_privilege(f.oid, 'EXECUTE') AND NOT "
      "has_function_privilege(r.oid, f.oid, 'EXECUTE') FROM pg_roles r, to_regprocedure('" +
      kStatementFunction + "(text)') f(oid) WHERE r.rolname = '" + role + "'), false)";
  PGresult* ready = exchange_text(*db_, made);
  const bool is_ready = storecommon::pg_succeeded(ready) && PQntuples(ready) == 1 &&
                        std::string(PQgetvalue(ready, 0, 0)) == "t";
  PQclear(ready);
  if (is_ready) return;
  const std::string schema = schema_prefix_.substr(0, schema_prefix_.size() - 1);
  // The lock keeps the processes of this database from changing the schema's rights at once.
  const std::string script =
      "BEGIN; SELECT pg_advisory_xact_lock(7406); "
      "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" +
      role + "') THEN CREATE ROLE " + role + " NOLOGIN; END IF; IF NOT pg_has_role('" + role +
      "', 'MEMBER') THEN GRANT " + role + " TO CURRENT_USER; END IF; END$$; GRANT USAGE ON SCHEMA " + schema +
      " TO " + role + "; " + made_blob_functions() + made_statement_function(role) +
      "GRANT USAGE ON SCHEMA " + kFunctionSchema + " TO " + role + "; COMMIT";
  for (int attempt = 0;; ++attempt) {
    try {
      db_->exec_script(script.c_str());
      return;
    } catch (const storecommon::PgError& error) {
      if (error.connection_lost()) throw;
      db_->roll_back();
      const bool made_meanwhile =
          error.sqlstate() == kDuplicateObject || error.sqlstate() == kUniqueViolation;
      // A login that may not make the role meets an installation whose tools neither made nor named one.
      if (error.sqlstate() == kInsufficientPrivilege)
        throw PaMsgException(zr_msg::kStoreFailure,
                             from_utf8("declared SQL needs the role " + role +
                                       ", which this login may neither make nor use: zrstore_build or "
                                       "zrstore_move makes or names it (" +
                                       primary_message(error.what()) + ")"));
      if (!made_meanwhile || attempt > 0)
        throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
    }
  }
}

void DeclaredSqlPg::describe(const std::string& sql, const std::vector<View>& views,
                             std::vector<std::string>& types) {
  db_->exec_script(("BEGIN; SET LOCAL ROLE " + role_ + "; " + search_path_).c_str());
  // Prepared alone: the server takes one statement there, never several.
  PGresult* prepared =
      db_->exchange([&](PGconn* conn) { return PQsendPrepare(conn, "", sql.c_str(), 0, nullptr); });
  if (!storecommon::pg_succeeded(prepared)) {
    const char* position = PQresultErrorField(prepared, PG_DIAG_STATEMENT_POSITION);
    const int at = position != nullptr ? std::atoi(position) : 0;
    const storecommon::PgError error = storecommon::pg_failure(nullptr, prepared);
    db_->roll_back();
    fail(error, true, at);
  }
  PQclear(prepared);
  PGresult* described = db_->exchange([](PGconn* conn) { return PQsendDescribePrepared(conn, ""); });
  if (!storecommon::pg_succeeded(described)) {
    const storecommon::PgError error = storecommon::pg_failure(nullptr, described);
    db_->roll_back();
    fail(error, true);
  }
  std::string oids = "{";
  std::string modifiers = "{";
  for (int i = 0; i < PQnfields(described); ++i) {
    std::string name = PQfname(described, i);
    for (const View& view : views) {
      const auto written =
          std::find_if(view.columns.begin(), view.columns.end(),
                       [&](const std::string& column) { return ascii_lower(column) == name; });
      if (written != view.columns.end()) {
        name = *written;
        break;
      }
    }
    names_.push_back(name);
    oids_.push_back(PQftype(described, i));
    oids += (i ? "," : "") + std::to_string(PQftype(described, i));
    modifiers += (i ? "," : "") + std::to_string(PQfmod(described, i));
  }
  PQclear(described);
  // A statement without rows changes something: the SQLite guard's authorizer refuses every such one.
  if (names_.empty()) {
    db_->roll_back();
    refuse("not authorized");
  }
  oids += "}";
  modifiers += "}";
  const char* values[] = {oids.c_str(), modifiers.c_str()};
  PGresult* named = exchange_params(*db_,
                                    "SELECT format_type(t, m) FROM unnest($1::oid[], $2::integer[]) WITH "
                                    "ORDINALITY AS c(t, m, n) ORDER BY n",
                                    2, values);
  if (!storecommon::pg_succeeded(named) || PQntuples(named) != static_cast<int>(names_.size())) {
    const storecommon::PgError error = storecommon::pg_failure(nullptr, named);
    db_->roll_back();
    throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
  }
  for (int i = 0; i < PQntuples(named); ++i) types.push_back(PQgetvalue(named, i, 0));
  PQclear(named);
  check_functions(sql);
  db_->exec_script("ROLLBACK");
}

void DeclaredSqlPg::check_functions(const std::string& sql) {
  // The server's plan of the statement, made as the role and not run, names every function it calls as
  // the server resolved it, through views and subqueries, with its schema where the search path does not
  // reach it.
  PGresult* plan = exchange_params(*db_, "EXPLAIN (VERBOSE, COSTS OFF) " + sql, 0, nullptr);
  if (!storecommon::pg_succeeded(plan)) {
    const storecommon::PgError error = storecommon::pg_failure(nullptr, plan);
    db_->roll_back();
    fail(error, true);
  }
  std::string text;
  for (int row = 0; row < PQntuples(plan); ++row) text.append(PQgetvalue(plan, row, 0)).append("\n");
  PQclear(plan);
  if (!refused_call(text).empty()) {
    db_->roll_back();
    refuse("not authorized");
  }
}

void DeclaredSqlPg::start(const std::vector<View>& views, const std::string& sql) {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  connections_->note_client();
  sql_ = sql;
  if (!connection_->role_ready) allow_role();
  connection_->role_ready = true;
  // The views live in the connection's temporary schema, where the role may read what it is granted. A
  // type's view answers to its db-name as written and, as on SQLite, in lower case.
  std::string script;
  std::vector<std::string> made;
  for (const View& view : views) {
    std::string lower = view.name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const std::string& name : {view.name, lower}) {
      if (std::find(made.begin(), made.end(), name) != made.end()) continue;
      made.push_back(name);
      script += "DROP VIEW IF EXISTS pg_temp." + identifier(name) + "; CREATE TEMP VIEW " + identifier(name) +
                " AS " + view.select + "; GRANT SELECT ON " + identifier(name) + " TO " + role_ + "; ";
    }
  }
  // The statements of a session share the views of its user: made again only when they differ or the
  // connection is a new one.
  try {
    if (!script.empty() &&
        (script != connection_->views || connection_->views_generation != db_->generation())) {
      connection_->views.clear();
      db_->exec_script(script.c_str());
      connection_->views = script;
      connection_->views_generation = db_->generation();
    }
  } catch (const storecommon::PgError& error) {
    throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
  }
  std::vector<std::string> types;
  describe(sql, views, types);
  max_rows_ = max_rows();
  // The statement goes to the role's function as a bound value, so that no catalog holds it and the command
  // another session's view of this one shows is the fixed text here. The columns are named by number: the
  // statement's own names may repeat.
  query_ = std::string("SELECT * FROM ") + kStatementFunction + "(?1) AS zr_declared(";
  for (size_t i = 0; i < types.size(); ++i)
    query_ += (i ? ", c" : "c") + std::to_string(i + 1) + " " + types[i];
  // One row past the bound, so that a result that passes it is told from one that fills it; the server
  // keeps no more.
  query_ += ") LIMIT " + std::to_string(max_rows_ + 1);
  run();
}

void DeclaredSqlPg::end_transaction() noexcept {
  stmt_.reset();
  db_->roll_back();
}

void DeclaredSqlPg::run() {
  stmt_.reset();
  rows_read_ = 0;
  // The store's user calls the function, which runs the statement as the role; what is left to the call
  // is reading the rows the function made, from the cursor held past the transaction. The function makes
  // every row at the first read, so that what the statement did is done when the first batch is read:
  // a run that wrote anything (the transaction was given an id) or holds an advisory lock is rolled back
  // and refused, and only a run that did neither ends with a commit, which keeps the cursor.
  bool left_something = false;
  try {
    db_->exec_script(
        (std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL statement_timeout = ") +
         std::to_string(kStatementTimeoutMs) + "; " + search_path_)
            .c_str());
    stmt_ =
        std::make_unique<storecommon::PgStmt>(*db_, query_.c_str(), storecommon::PgStmt::Rows::kHeldCursor);
    stmt_->bind_utf8(1, sql_);
    first_row_ = stmt_->step();
    storecommon::PgStmt clean(
        *db_,
        "SELECT txid_current_if_assigned() IS NULL AND NOT EXISTS (SELECT FROM pg_locks "
        "WHERE locktype = 'advisory' AND pid = pg_backend_pid())");
    left_something = !clean.step() || clean.int64(0) == 0;
    if (!left_something) db_->exec_script("COMMIT");
  } catch (const storecommon::PgError& error) {
    end_transaction();
    fail(error, false);
  } catch (const storecommon::StoreError& error) {
    end_transaction();
    throw PaMsgException(zr_msg::kStoreFailure, from_utf8(primary_message(error.what())));
  } catch (...) {
    end_transaction();
    throw;
  }
  if (left_something) {
    end_transaction();
    try {
      PQclear(exchange_text(*db_, "SELECT pg_advisory_unlock_all()"));
    } catch (const storecommon::StoreError&) {
      // The locks went with the connection.
    }
    refuse("not authorized");
  }
  if (first_row_) ++rows_read_;
  first_pending_ = true;
}

void DeclaredSqlPg::fail(const storecommon::PgError& error, bool at_start, int position) const {
  const std::string& state = error.sqlstate();
  const std::string message = primary_message(error.what());
  // What lived on a lost connection is not taken up again on a new one.
  if (error.connection_lost())
    throw PaMsgException(zr_msg::kStoreFailure,
                         u"The declared SQL's rows were lost with their connection to the database server.");
  // Reading outside the views and writing (refused by the read-only transaction) are what the SQLite
  // guard's authorizer refuses.
  if (state == "42501" || state == "25006") refuse("not authorized");
  // So is a write to a view that the server cannot make, refused before any right is looked at.
  if ((state == "0A000" || state == "55000") && message.rfind("cannot ", 0) == 0 &&
      message.find(" view ") != std::string::npos)
    refuse("not authorized");
  if (state == "57014") failed(ran_too_long());
  if (state == "42601" && message.find("multiple commands") != std::string::npos)
    refuse("only one statement is run.");
  if (at_start) refuse(sqlite_words(state, message, position));
  failed(message);
}

std::string DeclaredSqlPg::sqlite_words(const std::string& state, const std::string& message,
                                        int position) const {
  // The name as the statement writes it, where SQLite's words name it so; the server's is folded.
  const std::string written = position > 0 ? name_at(sql_, position) : std::string();
  if (state == "42601") {
    const std::string near = "syntax error at or near ";
    if (message == "syntax error at end of input") return "incomplete input";
    if (message.rfind(near, 0) == 0) return "near " + message.substr(near.size()) + ": syntax error";
  }
  if (state == "42P01" && !written.empty()) return "no such table: " + written;
  if (state == "42703" && !written.empty()) return "no such column: " + written;
  const std::string function = "function ";
  if (state == "42883" && message.rfind(function, 0) == 0 && !written.empty()) {
    // SQLite tells a name it has no function of from a call with a number of arguments none of its takes;
    // a call whose arguments' types the server's functions do not take is the server's own refusal.
    const std::string signature = message.substr(function.size());
    const std::string name = signature.substr(0, signature.find('('));
    const std::string arguments = std::to_string(argument_count(signature));
    const std::string lookup =
        "SELECT count(*), count(*) FILTER (WHERE $2::integer BETWEEN pronargs - pronargdefaults AND pronargs "
        "OR provariadic <> 0) FROM pg_proc WHERE proname = $1 AND pronamespace::regnamespace::text IN "
        "('pg_catalog', '" +
        std::string(kFunctionSchema) + "')";
    const char* values[] = {name.c_str(), arguments.c_str()};
    PGresult* found = nullptr;
    try {
      found = exchange_params(*db_, lookup, 2, values);
    } catch (const storecommon::StoreError&) {
      // The words the server gave stand.
    }
    const bool answered = storecommon::pg_succeeded(found) && PQntuples(found) == 1;
    const std::string named = answered ? PQgetvalue(found, 0, 0) : "";
    const std::string taking = answered ? PQgetvalue(found, 0, 1) : "";
    PQclear(found);
    if (named == "0") return "no such function: " + written;
    if (taking == "0") return "wrong number of arguments to function " + written + "()";
  }
  return message;
}

bool DeclaredSqlPg::step() {
  if (first_pending_) {
    first_pending_ = false;
    return first_row_;
  }
  std::lock_guard<std::mutex> lock(connection_->mutex);
  if (!stmt_) return false;
  connections_->note_client();
  bool on_row = false;
  try {
    on_row = stmt_->step();
  } catch (const storecommon::PgError& error) {
    fail(error, false);
  }
  if (on_row) ++rows_read_;
  return on_row;
}

void DeclaredSqlPg::check_row() const {
  // The rows past the bound were never made: the result is refused rather than cut, when its reader comes
  // to them, so that a page that ends at the bound is read whole.
  if (rows_read_ > max_rows_)
    refuse("its result holds more than " + std::to_string(max_rows_) +
           " rows, the most a declared statement keeps (ZRSTORE_DECLARED_SQL_MAX_ROWS)");
}

void DeclaredSqlPg::reset() {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  connections_->note_client();
  first_pending_ = false;
  run();
}

int DeclaredSqlPg::column_type(int index) const {
  if (stmt_->is_null(index)) return SQLITE_NULL;
  switch (oids_[static_cast<size_t>(index)]) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return SQLITE_INTEGER;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid: return SQLITE_FLOAT;
    case kByteaOid: return SQLITE_BLOB;
    default: return SQLITE_TEXT;
  }
}

std::u16string DeclaredSqlPg::text(int index) const {
  if (oids_[static_cast<size_t>(index)] == kBoolOid && !stmt_->is_null(index))
    return stmt_->int64(index) ? u"1" : u"0";
  return stmt_->text(index);
}

}  // namespace zrstore
