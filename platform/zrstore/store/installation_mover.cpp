#include "platform/zrstore/store/installation_mover.h"

#include "platform/zrstore/query/declared_sql_pg.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <libpq-fe.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace zrstore {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw MoveError(what); }

// A statement on one of the home's files. The files are read through SQLite itself: a value's bytes are
// wanted whatever SQLite stored it as.
class FileStmt {
 public:
  FileStmt(sqlite3* db, const std::string& sql, std::string file) : file_(std::move(file)) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      refuse(file_ + " cannot be read: " + sqlite3_errmsg(db));
  }
  ~FileStmt() { sqlite3_finalize(stmt_); }
  FileStmt(const FileStmt&) = delete;
  FileStmt& operator=(const FileStmt&) = delete;

  FileStmt& bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) refuse(file_ + " cannot be read: " + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    return false;
  }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  long long int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::string_view blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  std::string file_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One of the home's files, held from its opening to the end of the move.
struct SourceFile {
  std::string name;    // in the home folder
  std::string schema;  // on the server
  const char* layout;  // the server's tables of its kind
  std::unique_ptr<SqliteDb> db;
  int version = 0;
};

// Opens a file of the home and takes its lock. A process that has the file open holds a lock on it as long
// as it does (a server keeps its files in write-ahead-log mode, whose connections all hold one), so the
// exclusive lock is had only while no other process has the file open; in exclusive locking mode it is kept
// until the connection closes, so that no server starts on the file until the move is over. The copy then
// reads the file in one read transaction: every file of the move is read as it was at one moment.
std::unique_ptr<SqliteDb> open_locked(const std::string& home, const std::string& name) {
  const std::string path = home + "/" + name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) refuse("the home folder " + home + " holds no file " + name);
  const bool found_log = fs::exists(path + "-wal", ec);
  std::unique_ptr<SqliteDb> db;
  try {
    db = SqliteDb::open(path, false);
  } catch (const StoreError& e) {
    refuse(name + ": " + e.what());
  }
  sqlite3* handle = db->handle();
  sqlite3_busy_timeout(handle, 0);
  // The file is left as it was found: a write-ahead log beside it stays unfolded when the move closes it,
  // and the empty one that opening a file in write-ahead-log mode makes goes with the close.
  if (found_log) sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const int rc = sqlite3_exec(handle,
                              "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; ROLLBACK; "
                              "BEGIN; SELECT count(*) FROM sqlite_master;",
                              nullptr, nullptr, nullptr);
  if ((rc & 0xff) == SQLITE_BUSY)
    refuse(name +
           " is open in another process, as a running server keeps it: stop every process of the "
           "installation before the move");
  if (rc != SQLITE_OK) refuse(name + " cannot be read: " + sqlite3_errmsg(handle));
  return db;
}

// The format and layout version a file's store_meta records.
void read_meta(SourceFile& file, const char* format) {
  std::string found;
  {
    FileStmt s(file.db->handle(), "SELECT value FROM store_meta WHERE key = 'format'", file.name);
    if (s.step()) found = std::string(s.text(0));
  }
  if (found != format) refuse(file.name + " is not a file of a change-request installation");
  FileStmt s(file.db->handle(), "SELECT CAST(value AS INTEGER) FROM store_meta WHERE key = 'version'",
             file.name);
  // A version past any int is no layout this program knows either.
  file.version = s.step() ? static_cast<int>(std::min<long long>(s.int64(0), 1 << 30)) : 0;
}

// The high-water marks of a user database file's ids (its sqlite_sequence; none in a file of a layout before
// AUTOINCREMENT).
std::map<std::string, long long> high_water_marks(const SourceFile& file) {
  std::map<std::string, long long> marks;
  FileStmt known(file.db->handle(), "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'", file.name);
  if (!known.step()) return marks;
  FileStmt s(file.db->handle(), "SELECT name, seq FROM sqlite_sequence", file.name);
  while (s.step()) marks[std::string(s.text(0))] = s.int64(1);
  return marks;
}

// The tables of a layout, in the order it makes them: a table comes after those it refers to.
std::vector<std::string> layout_tables(const char* layout) {
  const std::string_view text(layout), key("CREATE TABLE ");
  std::vector<std::string> out;
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at)) {
    at += key.size();
    out.emplace_back(text.substr(at, text.find('(', at) - at));
  }
  return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + quoted(n);
  return out;
}

// The digest of a table's rows in the one form both sides are read in.
class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) refuse("no SHA-256 digest");
  }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void add(const std::string& row) {
    EVP_DigestUpdate(ctx_, row.data(), row.size());
    ++rows_;
  }
  long long rows() const { return rows_; }
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, out, &size);
    return std::string(reinterpret_cast<const char*>(out), size);
  }

 private:
  EVP_MD_CTX* ctx_;
  long long rows_ = 0;
};

// A row's canonical form: per value a mark for NULL, else the value's text (a bytea's in its hex form,
// "\x" and the digits) after its length, so that no two different rows read alike.
void add_null(std::string& row) { row += "N;"; }
void add_value(std::string& row, std::string_view text) {
  row += std::to_string(text.size());
  row += ':';
  row += text;
}
std::string bytea_text(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + 2 * bytes.size());
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A value in COPY's text form.
void add_copy_value(std::string& line, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

struct Column {
  std::string name;
  bool bytea;
};

// What the copy of one table must read back as.
struct TableCopy {
  std::string schema;
  std::string table;
  std::string file;
  std::vector<Column> columns;
  std::vector<std::string> key;
  long long rows = 0;
  std::string digest;
};

// The columns and primary key of a table on the server, as its layout made them.
struct TableShape {
  std::vector<Column> columns;
  std::vector<std::string> key;
};

// The shapes of every table of a schema, read in one statement.
std::map<std::string, TableShape> server_tables(StoreDb& db, const std::string& schema) {
  StoreStmt s(db,
              "SELECT c.relname, a.attname, CAST(a.atttypid = CAST('bytea' AS regtype) AS INTEGER), "
              "coalesce(array_position(CAST(i.indkey AS int2[]), a.attnum) + 1 - "
              "array_lower(CAST(i.indkey AS int2[]), 1), 0) "
              "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
              "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
              "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
              "WHERE n.nspname = CAST(?1 AS TEXT) AND c.relkind = 'r' ORDER BY c.relname, a.attnum");
  s.bind_utf8(1, schema);
  std::map<std::string, TableShape> out;
  std::map<std::string, std::map<long long, std::string>> keys;
  while (s.step()) {
    TableShape& shape = out[s.utf8(0)];
    shape.columns.push_back(Column{s.utf8(1), s.int64(2) != 0});
    if (s.int64(3) > 0) keys[s.utf8(0)][s.int64(3)] = s.utf8(1);
  }
  for (auto& [table, key] : keys)
    for (auto& [position, column] : key) out[table].key.push_back(column);
  return out;
}

// Checks that the file holds the tables and columns of the layout, no more and no less.
void check_tables(const SourceFile& file, const std::vector<std::string>& tables,
                  const std::map<std::string, TableShape>& shapes) {
  std::set<std::string> in_file;
  {
    FileStmt s(
        file.db->handle(),
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
        file.name);
    while (s.step()) in_file.insert(std::string(s.text(0)));
  }
  for (const std::string& table : tables) {
    if (!in_file.erase(table)) refuse(file.name + " has no table " + table + " of the current layout");
    std::set<std::string> columns;
    for (const Column& c : shapes.at(table).columns) columns.insert(c.name);
    std::set<std::string> file_columns;
    FileStmt s(file.db->handle(), "SELECT name FROM pragma_table_info(?1)", file.name);
    s.bind(1, table);
    while (s.step()) file_columns.insert(std::string(s.text(0)));
    if (file_columns != columns)
      refuse("the table " + table + " of " + file.name + " has not the columns of the current layout");
  }
  if (!in_file.empty()) refuse(file.name + " holds a table the layout does not know: " + *in_file.begin());
}

// Copies one table of a file into the server's table of the same name (COPY, in one statement, so that the
// rows' references to each other are checked once all are in), and notes what its copy must read back as.
TableCopy copy_table(StoreDb& db, const SourceFile& file, const std::string& table, const TableShape& shape) {
  TableCopy copy;
  copy.schema = file.schema;
  copy.table = table;
  copy.file = file.name;
  copy.columns = shape.columns;
  copy.key = shape.key;
  if (copy.key.empty()) refuse("the table " + table + " of the layout has no primary key");
  std::vector<std::string> names;
  for (const Column& c : copy.columns) names.push_back(c.name);
  // The installation names each user database by its file; on the server by its schema, after its id.
  int id_column = -1, file_column = -1;
  if (file.layout == kInstallationSchemaPg && table == "userdb") {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "id") id_column = static_cast<int>(i);
      if (names[i] == "file") file_column = static_cast<int>(i);
    }
  }

  FileStmt rows(file.db->handle(),
                "SELECT " + joined(names) + " FROM " + quoted(table) + " ORDER BY " + joined(copy.key),
                file.name);
  PGconn* conn = db.pg()->handle();
  PGresult* started = PQexec(conn, ("COPY " + quoted(table) + " (" + joined(names) + ") FROM STDIN").c_str());
  const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
  const std::string start_error = copying ? "" : PQresultErrorMessage(started);
  PQclear(started);
  if (!copying) refuse("the table " + table + " of " + file.name + " cannot be copied: " + start_error);

  Digest digest;
  std::string buffer, row, value, error;
  try {
    while (error.empty() && rows.step()) {
      row.clear();
      for (size_t i = 0; i < copy.columns.size(); ++i) {
        const int c = static_cast<int>(i);
        if (i > 0) buffer += '\t';
        if (rows.is_null(c)) {
          add_null(row);
          buffer += "\\N";
          continue;
        }
        if (c == file_column)
          value = kPgUserDbSchemaPrefix + std::string(rows.text(id_column));
        else if (copy.columns[i].bytea)
          value = bytea_text(rows.blob(c));
        else
          value = std::string(rows.text(c));
        add_value(row, value);
        add_copy_value(buffer, value);
      }
      buffer += '\n';
      digest.add(row);
      if (buffer.size() >= 65536) {
        if (PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
          error = PQerrorMessage(conn);
        buffer.clear();
      }
    }
  } catch (...) {
    // The server leaves the copy and fails the transaction, which the caller rolls back.
    PQputCopyEnd(conn, "the file cannot be read");
    while (PGresult* r = PQgetResult(conn)) {
      const bool still_copying = PQresultStatus(r) == PGRES_COPY_IN;
      PQclear(r);
      if (still_copying) break;
    }
    throw;
  }
  if (error.empty() && PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
    error = PQerrorMessage(conn);
  if (PQputCopyEnd(conn, error.empty() ? nullptr : "the copy failed") != 1 && error.empty())
    error = PQerrorMessage(conn);
  while (PGresult* r = PQgetResult(conn)) {
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && error.empty()) error = PQresultErrorMessage(r);
    PQclear(r);
    if (status == PGRES_COPY_IN) break;  // a connection that took no end: nothing more will come
  }
  while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
  if (!error.empty()) refuse("the table " + table + " of " + file.name + " cannot be copied: " + error);
  copy.rows = digest.rows();
  copy.digest = digest.finish();
  return copy;
}

// Reads a table's copy back in primary-key order and compares its rows with the file's.
void check_copy(StoreDb& db, const TableCopy& copy) {
  std::vector<std::string> names;
  for (const Column& c : copy.columns) names.push_back(c.name);
  const std::string sql = "SELECT " + joined(names) + " FROM " + quoted(copy.schema) + "." +
                          quoted(copy.table) + " ORDER BY " + joined(copy.key);
  StoreStmt s(db, sql.c_str(), StoreStmt::Rows::kCursor);
  Digest digest;
  std::string row;
  std::string_view text;
  while (s.step()) {
    row.clear();
    for (size_t i = 0; i < copy.columns.size(); ++i) {
      const int c = static_cast<int>(i);
      if (s.is_null(c)) {
        add_null(row);
      } else if (copy.columns[i].bytea) {
        const std::vector<unsigned char> bytes = s.blob(c);
        add_value(row,
                  bytea_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
      } else {
        s.utf8_view(c, text);
        add_value(row, text);
      }
    }
    digest.add(row);
  }
  const std::string where = "the copy of the table " + copy.table + " of " + copy.file;
  if (digest.rows() != copy.rows)
    refuse(where + " holds " + std::to_string(digest.rows()) + " rows instead of " +
           std::to_string(copy.rows) + ": nothing was moved");
  if (digest.finish() != copy.digest) refuse(where + " differs from the file's rows: nothing was moved");
}

// The home's files: the installation file first, then the user database files it names, each locked.
std::vector<SourceFile> open_sources(const std::string& home) {
  std::vector<SourceFile> files;
  files.push_back(SourceFile{kInstallationFileName, kPgInstallationSchema, kInstallationSchemaPg,
                             open_locked(home, kInstallationFileName)});
  read_meta(files.back(), kInstallationFormat);
  if (files.back().version != kFormatVersion)
    refuse(std::string(kInstallationFileName) + " has the layout version " +
           std::to_string(files.back().version) + ", not this program's " + std::to_string(kFormatVersion));
  std::vector<std::pair<std::string, std::string>> userdbs;
  {
    FileStmt s(files.front().db->handle(), "SELECT id, file FROM userdb WHERE file IS NOT NULL ORDER BY id",
               kInstallationFileName);
    while (s.step()) userdbs.emplace_back(std::string(s.text(0)), std::string(s.text(1)));
  }
  for (const auto& [id, name] : userdbs) {
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos)
      refuse("the installation names the user database file '" + name + "', which is not in its home folder");
    files.push_back(SourceFile{name, kPgUserDbSchemaPrefix + id, kUserDbSchemaPg, open_locked(home, name)});
    read_meta(files.back(), kUserDbFormat);
    if (files.back().version < 1 || files.back().version > kUserDbFormatVersion)
      refuse(name + " has the layout version " + std::to_string(files.back().version) +
             ", which this program does not know");
  }
  return files;
}

}  // namespace

void move_installation_pg(const std::string& home, const std::string& conninfo, const MoveOptions& options) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(zr_store_pg_setting_path(home), ec)))
    refuse("the home folder " + home + " is already on a database server (" + kPgSettingFileName + ")");
  if (!fs::exists(fs::symlink_status(zr_store_installation_path(home), ec)))
    refuse("the home folder " + home + " holds no installation to move");

  std::unique_ptr<StoreDb> db;
  try {
    db = std::make_unique<StoreDb>(PgDb::connect(conninfo));
  } catch (const StoreError& e) {
    refuse(std::string("cannot connect to the database: ") + e.operator_text());
  }
  std::vector<SourceFile> files = open_sources(home);
  const auto tell = [&options](const std::string& line) {
    if (options.progress) options.progress(line);
  };
  tell("moving the " + std::to_string(files.size()) + " files of " + home + " in one transaction");

  try {
    StoreDb::Transaction tx(*db);
    std::vector<std::string> old_schemas;
    {
      StoreStmt s(
          *db,
          "SELECT nspname FROM pg_namespace WHERE nspname = CAST(?1 AS TEXT) OR nspname ~ CAST(?2 AS TEXT)");
      s.bind_utf8(1, kPgInstallationSchema)
          .bind_utf8(2, std::string("^") + kPgUserDbSchemaPrefix + "[0-9]+$");
      while (s.step()) old_schemas.push_back(s.utf8(0));
    }
    if (!old_schemas.empty() && !options.replace)
      refuse("the database already holds an installation (--replace drops it)");
    // The names are the installation's own schema names, checked above to be nothing else.
    for (const std::string& name : old_schemas) db->exec_script(("DROP SCHEMA " + name + " CASCADE").c_str());

    std::vector<TableCopy> copies;
    for (const SourceFile& file : files) {
      // The schema names are the layout's own and "zr_userdb_" with the id the file gave: digits only.
      db->exec_script(("CREATE SCHEMA " + file.schema + "; SET LOCAL search_path TO " + file.schema).c_str());
      db->exec_script(file.layout);
      const std::vector<std::string> tables = layout_tables(file.layout);
      const std::map<std::string, TableShape> shapes = server_tables(*db, file.schema);
      check_tables(file, tables, shapes);
      for (const std::string& table : tables) {
        copies.push_back(copy_table(*db, file, table, shapes.at(table)));
        tell(file.name + ": " + table + ": " + std::to_string(copies.back().rows) + " rows copied");
      }
      if (file.layout == kInstallationSchemaPg) {
        continue_pg_sequences(*db, kInstallationIdentities);
      } else {
        // The ids the file handed out before its rows were deleted come no more: each sequence continues
        // past the file's high-water mark, the history's past the entries its records still name.
        std::map<std::string, long long> floors = high_water_marks(file);
        floors["history"] = std::max(floors["history"], highest_history_id_named(*db));
        continue_pg_sequences(*db, kUserDbIdentities, floors);
      }
    }
    if (options.before_check) options.before_check(*db);
    tell("checking the " + std::to_string(copies.size()) + " tables copied against the files");
    for (const TableCopy& copy : copies) check_copy(*db, copy);
    // The copy is in the current layout whichever its file had (the tables are the same, checked above); the
    // rows of an older file are brought forward as its upgrade would.
    for (const SourceFile& file : files) {
      if (file.layout != kUserDbSchemaPg || file.version == kUserDbFormatVersion) continue;
      db->exec_script(("SET LOCAL search_path TO " + file.schema).c_str());
      bring_user_db_rows_forward(*db, file.version);
    }
    DeclaredSqlPg::prepare_role(
        *db, options.declared_sql_role.empty() ? DeclaredSqlPg::kRole : options.declared_sql_role);
    tell("committing");
    analyze_pg_installation(*db);
    tx.commit();
  } catch (const StoreError& e) {
    refuse(std::string("the database refused the move: ") + e.operator_text());
  }
  try {
    zr_store_write_pg_setting(home, conninfo);
  } catch (const std::runtime_error& e) {
    refuse(std::string("the installation is in the database, but the home folder cannot name it (") +
           e.what() + "): mend that and move again with --replace");
  }
}

}  // namespace zrstore
