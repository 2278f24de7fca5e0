// zrstore_move: moves the installation of a home folder's SQLite files into a PostgreSQL database.
//
//   zrstore_move [--home DIR] [--replace] --database CONNINFO [--declared-sql-role ROLE]
//
// The database is a libpq connection string or "service=NAME" (the password comes from libpq's password
// file, never from the command line); the layout is the one zrstore_build --database makes. The whole
// installation is copied in one transaction and checked table by table before the commit; then the home
// folder names the database (installation.pg). The SQLite files are left in place, unchanged: remove them
// once the installation serves from the database. --replace drops an installation the database already
// holds. Declared SQL runs under a role of no rights of its own (--declared-sql-role, default
// zr_declared_sql): the move makes it when the login may make roles, else takes one an administrator made
// and granted to the login, and says what is missing when neither holds. Stop every server of the
// installation first: a file another process has open refuses the move.

#include "platform/zrstore/store/installation_mover.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage() {
  std::cerr
      << "usage: zrstore_move [--home DIR] [--replace] --database CONNINFO [--declared-sql-role ROLE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home, database;
  zrstore::MoveOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--replace") == 0 && !options.replace) {
      options.replace = true;
    } else if (std::strcmp(arg, "--home") == 0 && i + 1 < argc && home.empty() && *argv[i + 1] != '\0') {
      home = argv[++i];
    } else if (std::strcmp(arg, "--declared-sql-role") == 0 && i + 1 < argc &&
               options.declared_sql_role.empty() && *argv[i + 1] != '\0') {
      options.declared_sql_role = argv[++i];
    } else if (std::strcmp(arg, "--database") == 0 && i + 1 < argc && database.empty() &&
               *argv[i + 1] != '\0') {
      database = argv[++i];
    } else {
      return usage();
    }
  }
  if (database.empty()) return usage();
  if (home.empty()) home = zr_store_home();
  // What the move does, table by table, on standard error as it goes: a large installation takes a while.
  options.progress = [](const std::string& line) { std::cerr << "zrstore_move: " << line << std::endl; };

  try {
    zrstore::move_installation_pg(home, database, options);
  } catch (const std::exception& e) {
    std::cerr << "zrstore_move: " << e.what() << "\n";
    return 1;
  }
  std::cout << "zrstore_move: moved the installation of " << home
            << " into the database; its SQLite files are left in place: remove them once the installation "
               "serves from the database\n";
  return 0;
}
