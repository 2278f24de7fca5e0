/*
 * Runs the parser over a table of command lines, accepted and refused, with the database options
 * switched on or off by row. Each row becomes an argv of its own, and its outcome is compared with
 * the expected columns.
 */
#include "platform/storecommon/build_tool_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace storecommon {
namespace {

TEST(BuildToolArgs, ReadsTheOptionsAndTheFixtureOrRejectsTheLine) {
  struct Case {
    std::vector<const char*> args;  // after the program name
    bool ok;
    const char* home;
    const char* fixture;
    bool replace;
    bool if_missing;
    // The defaults let rows for a tool without a database leave out the last two columns.
    bool takes_database = false;
    const char* database = "";
  } cases[] = {
      {{"f.xml"}, true, "", "f.xml", false, false},
      {{"--home", "/h", "--replace", "f.xml"}, true, "/h", "f.xml", true, false},
      {{"f.xml", "--if-missing", "--home", "h"}, true, "h", "f.xml", false, true},
      {{}, false, "", "", false, false},
      {{"--replace"}, false, "", "", true, false},
      {{"--replace", "--if-missing", "f.xml"}, false, "", "f.xml", true, true},
      {{"f.xml", "g.xml"}, false, "", "f.xml", false, false},
      {{"--force", "f.xml"}, false, "", "", false, false},
      {{"f.xml", "--home"}, false, "", "f.xml", false, false},
      {{""}, false, "", "", false, false},
      {{"--database", "service=zr", "f.xml"}, true, "", "f.xml", false, false, true, "service=zr"},
      {{"--database", "service=zr", "f.xml"}, false, "", "", false, false, false, ""},
      {{"f.xml", "--database"}, false, "", "f.xml", false, false, true, ""},
      {{"--database", "", "f.xml"}, false, "", "f.xml", false, false, true, ""},
  };
  for (const Case& c : cases) {
    // The parser skips argv[0], so the row without arguments still passes an argc of 1.
    std::vector<const char*> argv{"tool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    BuildToolArgs got;
    // A value from before the parse must not survive: the row with only f.xml expects an empty
    // home.
    got.home = "stale";
    const bool ok = parse_build_tool_args(static_cast<int>(argv.size()), argv.data(), got, c.takes_database);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(ok, c.ok) << line;
    // A refused line may leave the result partly filled, so for such rows only the return value
    // counts.
    if (!c.ok) continue;
    EXPECT_EQ(got.home, c.home) << line;
    EXPECT_EQ(got.fixture, c.fixture) << line;
    EXPECT_EQ(got.replace, c.replace) << line;
    EXPECT_EQ(got.if_missing, c.if_missing) << line;
    EXPECT_EQ(got.database, c.database) << line;
  }
}

}  // namespace
}  // namespace storecommon
