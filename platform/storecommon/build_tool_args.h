// The command line both store-building tools take:
//
//   NAME [--home DIR] [--database CONNINFO [--declared-sql-role ROLE]] [--replace | --if-missing] FIXTURE.xml
//
// --database and --declared-sql-role only for a tool that builds on a database server.
#ifndef STORECOMMON_BUILD_TOOL_ARGS_H
#define STORECOMMON_BUILD_TOOL_ARGS_H

#include <string>

namespace storecommon {

// What a refusal of a home that holds its store already adds, naming the options that decide the case.
constexpr char kStoreExistsOptions[] = " (--replace builds a new one in its place, --if-missing keeps it)";

struct BuildToolArgs {
  std::string home;      // empty: the store's default home
  std::string database;  // empty: the store's own files
  // The role the installation's declared SQL runs under (with database alone); empty: the store's default.
  std::string declared_sql_role;
  std::string fixture;
  bool replace = false;
  bool if_missing = false;
};

// Reads the arguments after the program name into `out`. False on an unknown option, a missing or second
// fixture, --replace given with --if-missing, or a role without a database.
bool parse_build_tool_args(int argc, const char* const* argv, BuildToolArgs& out,
                           bool takes_database = false);

// Writes the usage line of the tool `program` to standard error and returns the usage exit status, 2.
int build_tool_usage(const char* program, bool takes_database = false);

}  // namespace storecommon

#endif  // STORECOMMON_BUILD_TOOL_ARGS_H
