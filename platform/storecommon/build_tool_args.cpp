/*
 * Reads a tool's arguments in one left-to-right pass and judges their combinations once all are
 * read, so options and fixture may come in any order.
 */
#include "platform/storecommon/build_tool_args.h"

#include <iostream>

namespace storecommon {

bool parse_build_tool_args(int argc, const char* const* argv, BuildToolArgs& out, bool takes_database) {
  // Clears what an earlier parse left; after a false, out holds whatever was read before the
  // refusal.
  out = BuildToolArgs();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without its value falls through to the last branch, so "f.xml --home" is refused.
    if (arg == "--home" && i + 1 < argc) {
      out.home = argv[++i];
    } else if (takes_database && arg == "--database" && i + 1 < argc && argv[i + 1][0] != '\0') {
      out.database = argv[++i];
    } else if (takes_database && arg == "--declared-sql-role" && i + 1 < argc && argv[i + 1][0] != '\0') {
      out.declared_sql_role = argv[++i];
    } else if (arg == "--replace") {
      out.replace = true;
    } else if (arg == "--if-missing") {
      out.if_missing = true;
    } else if (!arg.empty() && arg[0] != '-' && out.fixture.empty()) {
      out.fixture = arg;
    } else {
      return false;
    }
  }
  // A role given before its database is fine, since the pair is checked only here.
  return !out.fixture.empty() && !(out.replace && out.if_missing) &&
         (out.declared_sql_role.empty() || !out.database.empty());
}

int build_tool_usage(const char* program, bool takes_database) {
  std::cerr << "usage: " << program << " [--home DIR]"
            << (takes_database ? " [--database CONNINFO [--declared-sql-role ROLE]]" : "")
            << " [--replace | --if-missing] FIXTURE.xml\n";
  return 2;
}

}  // namespace storecommon
