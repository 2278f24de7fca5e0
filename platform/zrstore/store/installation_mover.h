// Moves an installation from its home folder's SQLite files into a PostgreSQL database, whole and checked,
// into the layout build_installation_pg makes: the installation file's tables in the schema
// kPgInstallationSchema, each user database file's in a schema of its own named after its id, every identity
// sequence moved past the copied ids.
//
// The life of a move: the files are opened and locked (a file another process has open, as a running server
// has, refuses the move), then everything is copied in one transaction of the server, each table read in
// primary-key order; before the commit every table of the copy is read back and its row count and digest
// compared with the file's, and any difference rolls the whole move back. Only then does the home folder
// name the database (its installation.pg setting). The SQLite files stay where they are, as they were.
#ifndef ZRSTORE_INSTALLATION_MOVER_H
#define ZRSTORE_INSTALLATION_MOVER_H

#include "platform/storecommon/store_db.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace zrstore {

// Why a move was refused; nothing was changed, neither in the database nor in the home folder.
class MoveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MoveOptions {
  // Drops an installation the database already holds, in the move's transaction; without it such a database
  // refuses the move.
  bool replace = false;
  // The role the installation's declared SQL runs under, made or taken in the move's transaction
  // (DeclaredSqlPg::prepare_role); empty: DeclaredSqlPg::kRole.
  std::string declared_sql_role;
  // Test aid: called on the server's connection once everything is copied and before the copy is checked.
  std::function<void(StoreDb&)> before_check;
  // Told each step as it goes (a table copied with its rows, the check, the commit), one line each.
  std::function<void(const std::string&)> progress;
};

// Moves the installation of the home folder's SQLite files into the database of conninfo (a libpq connection
// string or "service=NAME", without a password). A user database file of an earlier layout whose tables have
// the current columns is moved into the current layout and recorded as such; its file keeps its own.
// Throws MoveError.
void move_installation_pg(const std::string& home, const std::string& conninfo, const MoveOptions& options);

}  // namespace zrstore

#endif  // ZRSTORE_INSTALLATION_MOVER_H
