/*
 * Implements the key and value calls of the store as short SQL transactions on one SQLite file. A
 * call turns its handle into a Target (file, key id, rights), opens a Store on that file, checks
 * that the key still exists, and then runs its Statements. No connection is kept between calls, so
 * a handle holds only data and each call sees what other processes have committed. Changes run
 * inside one write transaction that takes effect only at commit; a return before that undoes them
 * when the Store is destroyed. A Store must be declared before the Statements that use it, so that
 * they are finalized before the connection closes.
 */
#include "platform/regstore/regstore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// What a non-root handle points to. It names the key by row id and holds no lock, so the key can
// be deleted while the handle is open; the Store looks the id up again at each use. new_handle
// allocates it and reg_close_key frees it.
struct regstore_key_s {
  std::string file;  // the store the key was opened in
  int64_t id;
  // The REG_ACCESS_ bits asked for when the handle was opened; writing values and making subkeys
  // test them.
  uint32_t access;
};

namespace {

// Row ids of the two roots. They must stay equal to the ids that k_schema inserts.
const int64_t k_local_machine_id = 1;
const int64_t k_current_user_id = 2;

// The roots are the fixed values -1 and -2 cast to a pointer, so this must be asked before a
// handle is dereferenced or deleted.
bool is_root(reg_key_t key) { return key == REG_ROOT_LOCAL_MACHINE || key == REG_ROOT_CURRENT_USER; }

// An empty variable counts as unset. With only HOME=/home/u the result is
// /home/u/.config/duvirad/registry.sqlite. With none of the three set the path is empty, which
// reads as a missing store and makes a write fail with ERROR_BADDB.
std::string store_path() {
  const char* file = std::getenv("DUVIRAD_REGISTRY_FILE");
  if (file != nullptr && *file != '\0') return file;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') return std::string(config) + "/duvirad/registry.sqlite";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/duvirad/registry.sqlite";
  return std::string();
}

// Where a handle points: the store file, the key id and what the handle may do.
struct Target {
  std::string file;
  int64_t id;
  uint32_t access;
};

// A root takes its file from the environment at each call, while an opened key keeps the file it
// was opened in, so changing the variable later moves the roots but not the open handles.
long target_of(reg_key_t key, Target& out) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (is_root(key)) {
    out = Target{store_path(), key == REG_ROOT_LOCAL_MACHINE ? k_local_machine_id : k_current_user_id,
                 REG_ACCESS_ALL};
  } else {
    out = Target{key->file, key->id, key->access};
  }
  return ERROR_SUCCESS;
}

// As target_of, for a change of the key's values, which the handle must be allowed.
long target_for_values(reg_key_t key, Target& out) {
  long rc = target_of(key, out);
  if (rc != ERROR_SUCCESS) return rc;
  return out.access & REG_ACCESS_SET_VALUE ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Nanoseconds since the epoch in one integer, the unit of the `modified` column;
// reg_query_key_time splits it again.
int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::vector<std::string> split_path(const char* path) {
  std::vector<std::string> levels;
  if (path == nullptr) return levels;
  std::string level;
  for (const char* p = path;; ++p) {
    // The terminating zero ends the last level just as a backslash does, so it is handled here
    // before the loop stops.
    if (*p == '\\' || *p == '\0') {
      if (!level.empty()) levels.push_back(level);
      level.clear();
      if (*p == '\0') break;
    } else {
      level += *p;
    }
  }
  return levels;
}

// Owns one prepared statement. An error in preparing is kept and comes back from step(), so
// callers need to check only that result. Parameters count from 1 and columns from 0, as in
// SQLite. Copying is deleted because two owners would finalize the same statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  Statement& bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not outlive the call.
    sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind_blob(int i, const void* data, uint32_t size) {
    // A null pointer would bind SQL NULL, which the NOT NULL data column refuses, so an empty
    // value is bound as a blob of length zero.
    sqlite3_bind_blob(stmt_, i, size == 0 ? "" : data, int(size), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return ok() ? sqlite3_step(stmt_) : rc_; }
  int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col)));
  }
  std::string blob(int col) {
    // SQLite returns a null pointer for a blob of length zero, so null here also stands for a
    // stored empty value. The byte count is asked for after the pointer, since fetching the column
    // may convert it.
    const void* b = sqlite3_column_blob(stmt_, col);
    return b == nullptr ? std::string()
                        : std::string(static_cast<const char*>(b), size_t(sqlite3_column_bytes(stmt_, col)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Run at each opening for writing, so every statement must do no harm when repeated. The roots
// have a NULL parent, and UNIQUE treats NULLs as distinct, so it is their fixed ids that keep them
// from being inserted twice. NOCASE on the name columns makes lookups, uniqueness and ordering
// ignore ASCII case.
const char k_schema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL COLLATE "
    "NOCASE,"
    " modified INTEGER NOT NULL, UNIQUE(parent, name));"
    "INSERT OR IGNORE INTO keys(id, parent, name, modified) VALUES(1, NULL, 'LOCAL_MACHINE', 0),"
    " (2, NULL, 'CURRENT_USER', 0);"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name));";

// One connection for the length of one call.
class Store {
 public:
  ~Store() {
    if (db_ != nullptr) {
      // Still in a transaction means that the call returned before commit(), so all its changes
      // are dropped together.
      if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    }
  }

  // Opens the store for reading. A store that does not exist yet opens as empty (`empty()` is true).
  long open_for_reading(const std::string& file) {
    if (file.empty() || access(file.c_str(), F_OK) != 0) {
      empty_ = true;
      return ERROR_SUCCESS;
    }
    // Opened read-only, so a reader cannot create or change the store. SQLite may hand out a
    // connection even when opening fails; the destructor closes it.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return ERROR_BADDB;
    sqlite3_busy_timeout(db_, 5000);
    // The file can exist without tables, for instance when the first write made it and was then
    // rolled back. Such a store counts as empty rather than damaged.
    Statement s(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vals'");
    int rc = s.step();
    if (rc == SQLITE_DONE)
      empty_ = true;
    else if (rc != SQLITE_ROW)
      return ERROR_BADDB;
    return ERROR_SUCCESS;
  }

  // Opens (making it when missing, readable and writable by the owner only) the store and starts a
  // write transaction.
  long open_for_writing(const std::string& file) {
    if (file.empty()) return ERROR_BADDB;
    if (access(file.c_str(), F_OK) != 0) {
      make_parent_dirs(file);
      // The file is made here rather than by SQLite so that its mode is 0600 from the start.
      // Without O_EXCL, a file that another process made since the check is simply opened.
      int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_BADDB;
      close(fd);
    }
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return ERROR_BADDB;
    sqlite3_busy_timeout(db_, 5000);
    // IMMEDIATE takes the write lock before anything is read, so no other writer can come between
    // looking for a row and changing it. A busy store is waited for up to the 5000 ms set above.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_BADDB;
    in_transaction_ = true;
    if (sqlite3_exec(db_, k_schema, nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_BADDB;
    return ERROR_SUCCESS;
  }

  // Opens the store of `t` as above; ERROR_SUCCESS when its key exists too.
  long open_target_for_reading(const Target& t) {
    long rc = open_for_reading(t.file);
    return rc != ERROR_SUCCESS ? rc : check_key(t.id);
  }
  long open_target_for_writing(const Target& t) {
    long rc = open_for_writing(t.file);
    return rc != ERROR_SUCCESS ? rc : check_key(t.id);
  }

  long commit() {
    // Cleared first so that the destructor does not send a ROLLBACK after COMMIT; if COMMIT fails,
    // closing the connection drops whatever is still pending.
    in_transaction_ = false;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? ERROR_SUCCESS : ERROR_BADDB;
  }

  // Marks the key as written now and commits the transaction.
  long touch_and_commit(int64_t id) {
    long rc = touch(id);
    return rc != ERROR_SUCCESS ? rc : commit();
  }

  bool empty() const { return empty_; }
  sqlite3* db() { return db_; }

  // ERROR_SUCCESS when the key exists; the roots always do.
  long check_key(int64_t id) {
    // The roots need no row, so they can be used while the store is still missing. Any other id in
    // an empty store belongs to a handle whose store has gone.
    if (id == k_local_machine_id || id == k_current_user_id) return ERROR_SUCCESS;
    if (empty_) return ERROR_KEY_DELETED;
    Statement s(db_, "SELECT 1 FROM keys WHERE id = ?");
    int rc = s.bind(1, id).step();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_KEY_DELETED : ERROR_BADDB;
  }

  // The child of `parent` named `name`: its id, or 0 when there is none.
  long child(int64_t parent, const std::string& name, int64_t& id) {
    // 0 can stand for "none" because the roots hold ids 1 and 2 and SQLite numbers new rows
    // upwards from there.
    id = 0;
    if (empty_) return ERROR_SUCCESS;
    Statement s(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
    int rc = s.bind(1, parent).bind(2, name).step();
    if (rc == SQLITE_ROW)
      id = s.integer(0);
    else if (rc != SQLITE_DONE)
      return ERROR_BADDB;
    return ERROR_SUCCESS;
  }

  // Walks down one level at a time and stops at the first that is missing, leaving `id` at 0. A
  // path without levels gives `from` back.
  long resolve(int64_t from, const char* path, int64_t& id) {
    id = from;
    for (const std::string& level : split_path(path)) {
      // `id` is both input and output here; this works because child() takes the parent by value.
      long rc = child(id, level, id);
      if (rc != ERROR_SUCCESS) return rc;
      if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
  }

  long touch(int64_t id) {
    Statement s(db_, "UPDATE keys SET modified = ? WHERE id = ?");
    return s.bind(1, now_ns()).bind(2, id).step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_BADDB;
  }

 private:
  static void make_parent_dirs(const std::string& file) {
    // Starts at position 1 to skip the leading slash: /a/b/registry.sqlite makes /a and then /a/b.
    // Results of mkdir are ignored because most levels usually exist; a real failure shows when
    // the file is opened.
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1))
      mkdir(file.substr(0, pos).c_str(), 0700);
  }

  sqlite3* db_ = nullptr;
  bool empty_ = false;
  bool in_transaction_ = false;
};

// The caller owns the new handle and gives it back through reg_close_key. `*key` is left alone
// when memory runs out.
long new_handle(const Target& t, int64_t id, uint32_t access, reg_key_t* key) {
  reg_key_t k = new (std::nothrow) regstore_key_s{t.file, id, access};
  if (k == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *key = k;
  return ERROR_SUCCESS;
}

// A null name means the key's default value, stored under the empty name.
std::string value_name(const char* name) { return name == nullptr ? std::string() : std::string(name); }

// Copies `text` with its terminating zero into a buffer of `*room` characters; `*room` receives the
// length without the zero.
long copy_name(const std::string& text, char* out, uint32_t* room) {
  if (out == nullptr || room == nullptr) return ERROR_INVALID_PARAMETER;
  // The room includes the zero: "Alpha" needs 6. With room for 3 nothing is copied and `*room`
  // becomes 6; on success it becomes 5.
  if (text.size() + 1 > *room) {
    *room = uint32_t(text.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  *room = uint32_t(text.size());
  return ERROR_SUCCESS;
}

// Nothing is copied unless all of it fits, but the full size is reported either way. With both
// pointers null the call only tests that the value exists. No terminating zero is added.
long copy_data(const std::string& data, void* out, uint32_t* size) {
  if (out == nullptr) {
    if (size != nullptr) *size = uint32_t(data.size());
    return ERROR_SUCCESS;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  bool fits = data.size() <= *size;
  if (fits) std::memcpy(out, data.data(), data.size());
  *size = uint32_t(data.size());
  return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

// Finds the key's file and row and opens the file for reading; ERROR_SUCCESS when the key exists.
long open_key_for_reading(reg_key_t key, Target& t, Store& store) {
  long rc = target_of(key, t);
  if (rc != ERROR_SUCCESS) return rc;
  return store.open_target_for_reading(t);
}

// Runs a one-row query about an existing key, binding the key's id to the first parameter and `arg` to the
// second; `missing` when the store or the row is missing, otherwise what `on_row` makes of the row.
template <typename Arg, typename OnRow>
long query_row(reg_key_t key, const char* sql, const Arg& arg, long missing, OnRow on_row) {
  Target t;
  Store store;
  long rc = open_key_for_reading(key, t, store);
  if (rc != ERROR_SUCCESS) return rc;
  // Only a root gets here with an empty store, since check_key has already refused other keys.
  if (store.empty()) return missing;
  Statement s(store.db(), sql);
  int step = s.bind(1, t.id).bind(2, arg).step();
  if (step == SQLITE_DONE) return missing;
  if (step != SQLITE_ROW) return ERROR_BADDB;
  // `on_row` must copy what it needs, as the row is gone once the statement is finalized on
  // return.
  return on_row(s);
}

}  // namespace

extern "C" {

// Opens for reading only, so it creates neither the file nor a key. An empty path below a root
// succeeds even without a store.
long reg_open_key(reg_key_t parent, const char* path, uint32_t access, reg_key_t* key) {
  Target t;
  long rc = target_of(parent, t);
  if (rc != ERROR_SUCCESS || key == nullptr) return rc != ERROR_SUCCESS ? rc : ERROR_INVALID_PARAMETER;
  Store store;
  if ((rc = store.open_target_for_reading(t)) != ERROR_SUCCESS) return rc;
  int64_t id;
  if ((rc = store.resolve(t.id, path, id)) != ERROR_SUCCESS) return rc;
  return new_handle(t, id, access, key);
}

long reg_create_key(reg_key_t parent, const char* path, uint32_t access, reg_key_t* key) {
  Target t;
  long rc = target_of(parent, t);
  if (rc != ERROR_SUCCESS || key == nullptr) return rc != ERROR_SUCCESS ? rc : ERROR_INVALID_PARAMETER;
  // The right is needed whenever the path has levels, even if they all exist already. It is
  // checked before the store is opened, so a refused call makes no file.
  if (!split_path(path).empty() && !(t.access & REG_ACCESS_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  Store store;
  if ((rc = store.open_target_for_writing(t)) != ERROR_SUCCESS) return rc;
  int64_t id = t.id;
  for (const std::string& level : split_path(path)) {
    int64_t next;
    if ((rc = store.child(id, level, next)) != ERROR_SUCCESS) return rc;
    // With A present, A\B\c inserts B and marks A as changed, then inserts c and marks B. A level
    // that exists is left as it is and keeps its first spelling.
    if (next == 0) {
      Statement s(store.db(), "INSERT INTO keys(parent, name, modified) VALUES(?, ?, ?)");
      if (s.bind(1, id).bind(2, level).bind(3, now_ns()).step() != SQLITE_DONE) return ERROR_BADDB;
      next = sqlite3_last_insert_rowid(store.db());
      if ((rc = store.touch(id)) != ERROR_SUCCESS) return rc;
    }
    id = next;
  }
  // All levels are committed at once, so a failure midway leaves none of them. The handle comes
  // after the commit; if it cannot be allocated, the keys remain.
  if ((rc = store.commit()) != ERROR_SUCCESS) return rc;
  return new_handle(t, id, access, key);
}

long reg_close_key(reg_key_t key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (!is_root(key)) delete key;
  return ERROR_SUCCESS;
}

long reg_query_value(reg_key_t key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  return query_row(key, "SELECT type, data FROM vals WHERE key = ? AND name = ?", value_name(name),
                   ERROR_FILE_NOT_FOUND, [&](Statement& s) {
                     // Set before the data is copied, so the type is known even when the buffer is
                     // too small.
                     if (type != nullptr) *type = uint32_t(s.integer(0));
                     return copy_data(s.blob(1), data, size);
                   });
}

long reg_set_value(reg_key_t key, const char* name, uint32_t type, const void* data, uint32_t size) {
  Target t;
  long rc = target_for_values(key, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  Store store;
  if ((rc = store.open_target_for_writing(t)) != ERROR_SUCCESS) return rc;
  // Updating on conflict keeps the existing row, and with it the value's place in reg_enum_value
  // and its first spelling. Deleting and inserting again would move it to the end.
  Statement s(store.db(),
              "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
              " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  if (s.bind(1, t.id).bind(2, value_name(name)).bind(3, int64_t(type)).bind_blob(4, data, size).step() !=
      SQLITE_DONE)
    return ERROR_BADDB;
  return store.touch_and_commit(t.id);
}

long reg_delete_value(reg_key_t key, const char* name) {
  Target t;
  long rc = target_for_values(key, t);
  if (rc != ERROR_SUCCESS) return rc;
  Store store;
  if ((rc = store.open_target_for_writing(t)) != ERROR_SUCCESS) return rc;
  Statement s(store.db(), "DELETE FROM vals WHERE key = ? AND name = ?");
  if (s.bind(1, t.id).bind(2, value_name(name)).step() != SQLITE_DONE) return ERROR_BADDB;
  // Returning without a commit leaves the key's time unchanged.
  if (sqlite3_changes(store.db()) == 0) return ERROR_FILE_NOT_FOUND;
  return store.touch_and_commit(t.id);
}

long reg_delete_key(reg_key_t parent, const char* name) {
  Target t;
  long rc = target_of(parent, t);
  if (rc != ERROR_SUCCESS) return rc;
  // Without this, a path with no levels would resolve to `parent` itself and delete it.
  if (split_path(name).empty()) return ERROR_INVALID_PARAMETER;
  Store store;
  if ((rc = store.open_target_for_writing(t)) != ERROR_SUCCESS) return rc;
  int64_t id;
  if ((rc = store.resolve(t.id, name, id)) != ERROR_SUCCESS) return rc;
  Statement children(store.db(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  int step = children.bind(1, id).step();
  if (step == SQLITE_ROW) return ERROR_ACCESS_DENIED;
  if (step != SQLITE_DONE) return ERROR_BADDB;
  // The key that loses a child is the direct parent, which is not `parent` when the name has
  // several levels: deleting C\G below P marks C. It must be read before the row is deleted.
  Statement owner(store.db(), "SELECT parent FROM keys WHERE id = ?");
  if (owner.bind(1, id).step() != SQLITE_ROW) return ERROR_BADDB;
  int64_t owner_id = owner.integer(0);
  // The schema links no values to keys, so they are deleted here; left behind, they would stay in
  // the table without a key.
  Statement values(store.db(), "DELETE FROM vals WHERE key = ?");
  Statement key(store.db(), "DELETE FROM keys WHERE id = ?");
  if (values.bind(1, id).step() != SQLITE_DONE || key.bind(1, id).step() != SQLITE_DONE) return ERROR_BADDB;
  return store.touch_and_commit(owner_id);
}

// The index counts the rows present at this call, so deleting a subkey during a loop shifts those
// after it down by one.
long reg_enum_key(reg_key_t key, uint32_t index, char* name, uint32_t* name_size) {
  return query_row(key, "SELECT name FROM keys WHERE parent = ? ORDER BY name LIMIT 1 OFFSET ?",
                   int64_t(index), ERROR_NO_MORE_ITEMS,
                   [&](Statement& s) { return copy_name(s.text(0), name, name_size); });
}

long reg_enum_value(reg_key_t key, uint32_t index, char* name, uint32_t* name_size, uint32_t* type,
                    void* data, uint32_t* data_size) {
  return query_row(key, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?",
                   int64_t(index), ERROR_NO_MORE_ITEMS, [&](Statement& s) {
                     if (type != nullptr) *type = uint32_t(s.integer(1));
                     // When the name does not fit, the data and its size are left untouched; when
                     // only the data does not fit, the name has already been written.
                     long rc = copy_name(s.text(0), name, name_size);
                     if (rc != ERROR_SUCCESS) return rc;
                     return copy_data(s.blob(2), data, data_size);
                   });
}

long reg_query_key_time(reg_key_t key, struct timespec* last_write) {
  Target t;
  long rc = target_of(key, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (last_write == nullptr) return ERROR_INVALID_PARAMETER;
  Store store;
  if ((rc = store.open_target_for_reading(t)) != ERROR_SUCCESS) return rc;
  // Stays 0, the epoch, for a root in a missing store; a root row also starts at 0 until something
  // below it changes.
  int64_t ns = 0;
  if (!store.empty()) {
    Statement s(store.db(), "SELECT modified FROM keys WHERE id = ?");
    if (s.bind(1, t.id).step() == SQLITE_ROW) ns = s.integer(0);
  }
  // 1500000000 ns becomes 1 s and 500000000 ns.
  last_write->tv_sec = time_t(ns / 1000000000);
  last_write->tv_nsec = long(ns % 1000000000);
  return ERROR_SUCCESS;
}

// Hands the root value itself back, without opening the store. Leading backslashes are skipped, so
// \\localhost is taken as localhost, and host names compare without regard to case.
long reg_connect_registry(const char* machine, reg_key_t root, reg_key_t* key) {
  if (!is_root(root) || key == nullptr) return ERROR_INVALID_PARAMETER;
  if (machine != nullptr) {
    while (*machine == '\\') ++machine;
  }
  if (machine != nullptr && *machine != '\0') {
    // One byte less than the array is offered, so the name stays terminated even if it is cut.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    if (strcasecmp(machine, host) != 0 && strcasecmp(machine, "localhost") != 0) return ERROR_BAD_NETPATH;
  }
  *key = root;
  return ERROR_SUCCESS;
}

}  // extern "C"
