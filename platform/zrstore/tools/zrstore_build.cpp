// zrstore_build: builds the files of a change-request installation from its XML fixture.
//
//   zrstore_build [--home DIR] [--database CONNINFO [--declared-sql-role ROLE]] [--replace | --if-missing]
//                 FIXTURE.xml
//
// With --database the installation goes into that PostgreSQL database (a libpq connection string or
// "service=NAME"; the password comes from libpq's password file, never from the command line), and the home
// folder keeps only the setting that names it (installation.pg). Declared SQL runs there under a role of no
// rights of its own (--declared-sql-role, default zr_declared_sql): the build makes it when the login may
// make roles, else takes one an administrator made and granted to the login, and says what is missing when
// neither holds.
// The home folder defaults to the store's setting (ZRSTORE_HOME, else var/zrstore under the build). An
// existing installation is kept unless --replace is given; --if-missing makes that case a success, so that
// a start script can call the tool every time and build only on first use. The installation the home holds
// must then open as a server would open it: a file that is no installation, a database that cannot be
// reached or serves none is an error, told once with its reason. Every setting the process reads is
// checked first, as the servers check them.

#include "platform/envsettings/env_setting.h"
#include "platform/storecommon/build_tool_args.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation.h"
#include "platform/zrstore/store/installation_builder.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <iostream>
#include <string>

namespace {

// What the fixture holds, a line a user database, on standard error before the build starts: each user's
// password is hashed while building, which takes most of its time.
void describe(const zrstore::FixtureInstallation& installation) {
  for (const zrstore::FixtureDbSet& set : installation.dbsets) {
    std::cerr << "zrstore_build: " << storecommon::to_utf8(set.name) << ": " << set.users.size() << " users, "
              << set.groups.size() << " groups" << std::endl;
    for (const zrstore::FixtureUserDb& db : set.userdbs) {
      std::cerr << "zrstore_build: " << storecommon::to_utf8(set.name) << "/" << storecommon::to_utf8(db.name)
                << ": " << db.record_types.size() << " record types, " << db.records.size() << " records"
                << std::endl;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!envsettings::report_refused_settings("zrstore_build")) return 1;
  storecommon::BuildToolArgs args;
  if (!storecommon::parse_build_tool_args(argc, argv, args, true))
    return storecommon::build_tool_usage("zrstore_build", true);
  std::string home = args.home;
  const std::string& fixture = args.fixture;
  if (home.empty()) home = zr_store_home();

  if (args.if_missing && zr_store_has_installation(home)) {
    // Never a cue to build another installation beside one that cannot be opened: the store tells why, in
    // one line naming the home, and nothing is built.
    if (!args.home.empty()) zr_store_set_home(home);
    try {
      zrstore::Installation::current();
    } catch (const std::exception& e) {
      if (!zr_store_home_problem_reported())
        std::cerr << "zrstore_build: " << home << ": " << e.what() << "\n";
      return 1;
    }
    std::cout << "zrstore_build: an installation already exists in " << home << "\n";
    return 0;
  }
  try {
    std::cerr << "zrstore_build: reading " << fixture << std::endl;
    const zrstore::FixtureInstallation installation = zrstore::read_fixture_file(fixture);
    describe(installation);
    std::cerr << "zrstore_build: writing the installation into "
              << (args.database.empty() ? home : "the database named in " + home) << std::endl;
    if (args.database.empty())
      zrstore::build_installation(installation, home, args.replace);
    else
      zrstore::build_installation_pg(installation, home, args.replace, args.database, args.declared_sql_role);
  } catch (const zrstore::FixtureError& e) {
    std::cerr << "zrstore_build: " << e.what() << "\n";
    return 1;
  } catch (const storecommon::StoreError& e) {
    std::cerr << "zrstore_build: cannot build the installation: " << e.operator_text() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "zrstore_build: cannot build the installation: " << e.what() << "\n";
    return 1;
  }
  std::cout << "zrstore_build: built the installation of " << fixture << " in " << home << "\n";
  return 0;
}
