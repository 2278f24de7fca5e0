/*
 * Feeds small config-spec texts to the reader and compares what comes back: rules, load scopes,
 * candidate indexes and pattern matches. Nothing here opens a repository or a view, so version
 * selection itself is not exercised, only the parsing and matching it rests on. Select rules are
 * counted from 0 and other lines take no index, which the expected numbers depend on. Refusal
 * cases share one shape: the call must throw VcsError carrying TBS_ST_INVALID, and returning
 * normally is reported as a failure with the offending text.
 */
#include "platform/vcstore/view/config_spec.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vcstore {
namespace {

TEST(ConfigSpec, ReadsRulesLoadsAndOxaMarkers) {
  // Backslashes become "/" in patterns, arguments and scopes, but a leading separator is dropped
  // only from patterns and scopes: "\src\main.c" reads as "src/main.c", while "\trunk\2" keeps its
  // root as "/trunk/2".
  ConfigSpec spec = parse_config_spec(
      "# generated\r\n"
      "select * checkedout\n"
      "oxa\n"
      "select src/... latest /trunk/dev newbranch dev\n"
      "end oxa\n"
      "select *.c label REL1   # released\n"
      "select \\src\\main.c version \\trunk\\2\n"
      "load \\src\n"
      "load \"src\\my notes\"\n");
  // Must be an ASSERT: operator[] on the rules checks no bounds, so going on with fewer rules
  // would read past the list.
  ASSERT_EQ(spec.rules.size(), 4u);
  EXPECT_EQ(spec.rules[0].kind, ConfigRule::kCheckedOut);
  EXPECT_TRUE(spec.rules[1].oxa);
  EXPECT_EQ(spec.rules[1].newbranch, "dev");
  EXPECT_FALSE(spec.rules[2].oxa);
  EXPECT_EQ(format_config_rule(spec.rules[1]), "select src/... latest /trunk/dev newbranch dev");
  EXPECT_EQ(format_config_rule(spec.rules[3]), "select src/main.c version /trunk/2");
  ASSERT_EQ(spec.loads.size(), 2u);
  EXPECT_EQ(spec.loads[0], "src");
  EXPECT_EQ(spec.loads[1], "src/my notes");
}

// A look-up goes through the rules that may match a path, found by an index for the patterns naming one
// path or one last name: every rule that matches is among them, in the spec's order, whatever the kinds of
// pattern before and after it. A copy shares the rules, and a rule added to a copy leaves the original as
// it was.
TEST(ConfigSpec, RulesThatMayMatchAPathComeInTheSpecsOrder) {
  const ConfigSpec spec = parse_config_spec(
      "select sample/src/hello.c version /trunk/1\n"     // 0
      "select * checkedout\n"                            // 1
      "select sample/src/... latest /trunk/dev\n"        // 2
      "select hello.c label REL1\n"                      // 3
      "select sample/src/hello.c label REL2\n"           // 4
      "select sample/*/hello.? latest /trunk\n"          // 5
      "select sample/docs/guide.txt version /trunk/0\n"  // 6
      "select README latest /trunk\n"                    // 7
      "select * latest /trunk\n");                       // 8
  // Candidates may include rules that do not match. Rules 1, 2, 5 and 8 hold wildcards or a
  // subtree, so they appear for each path; "sample/docs/hello.c" gets rule 2 although
  // "sample/src/..." does not cover it, plus rule 3 through its last name.
  const struct {
    const char* path;
    std::vector<size_t> candidates;
  } cases[] = {
      {"sample/src/hello.c", {0, 1, 2, 3, 4, 5, 8}},
      {"sample/docs/hello.c", {1, 2, 3, 5, 8}},
      {"sample/docs/guide.txt", {1, 2, 5, 6, 8}},
      {"sample/README", {1, 2, 5, 7, 8}},
      {"README", {1, 2, 5, 7, 8}},
      {"sample/src/hello.cc", {1, 2, 5, 8}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> found;
    spec.rules.candidates(c.path, found);
    EXPECT_EQ(found, c.candidates) << c.path;
    // Checks one direction only: a matching rule must be listed exactly once. An extra candidate
    // does no harm, because select_version tests the pattern again before using the rule.
    for (size_t i = 0; i < spec.rules.size(); ++i) {
      if (config_pattern_matches(spec.rules[i].pattern, c.path)) {
        EXPECT_TRUE(std::count(found.begin(), found.end(), i) == 1) << c.path << " rule " << i;
      }
    }
  }
  // The copy points at the same rule body until push_back sees it shared and clones it, so index 9
  // appears in the copy alone.
  ConfigSpec copy = spec;
  ConfigRule added;
  added.pattern = "sample/src/hello.c";
  copy.rules.push_back(added);
  std::vector<size_t> found;
  copy.rules.candidates("sample/src/hello.c", found);
  EXPECT_EQ(found, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 8, 9}));
  spec.rules.candidates("sample/src/hello.c", found);
  EXPECT_EQ(found, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 8}));
  EXPECT_EQ(spec.rules.size(), 9u);
}

// The load rules alone are read for the scopes, each once, in the one form every reader compares; writing
// scopes replaces the load rules (or adds to them) and leaves every other line as it stands.
TEST(ConfigSpec, LoadScopesAreReadAndWrittenAsTheLoadRules) {
  // "frobnicate *" would make parse_config_spec throw, yet the scope reader skips lines that are
  // no load rules. "sample//src/." reduces to "sample/src", already held from the first load line,
  // so two scopes remain.
  const std::string spec =
      "select * latest /trunk\nload \\sample\\src\\\n  load \"sample/my notes\"  # quoted\n"
      "frobnicate *\nload sample//src/.\n";
  EXPECT_EQ(config_spec_load_scopes(spec), (std::vector<std::string>{"sample/src", "sample/my notes"}));
  // Duplicates are found by the normalised scope, but the text is written as given: "sample\docs"
  // goes out with its backslash, and the later "sample/docs" is dropped as the same key.
  EXPECT_EQ(config_spec_with_load_rules(spec, {"sample\\docs", "a b/", "sample/docs"}, true),
            "select * latest /trunk\nfrobnicate *\nload sample\\docs\nload \"a b\"\n");
  EXPECT_EQ(config_spec_with_load_rules("select * latest /trunk", {"sample/src/", "x"}, false),
            "select * latest /trunk\nload sample/src\nload x\n");
  EXPECT_EQ(config_spec_with_load_rules(spec, {"sample\\src", "new"}, false), spec + "load new\n");
  // Any ".." name is refused, even where the path would not end above the root. "/" loses its
  // trailing separator and becomes empty like "". In "a\tb\nc" the newline is at fault, since a
  // tab is allowed and merely causes quoting.
  for (const char* bad : {"../x", "a/../../b", "", "/", "a\"b", "a#b", "a\tb\nc", "a\x7f"}) {
    try {
      config_spec_with_load_rules(spec, {bad}, true);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const VcsError& e) {
      EXPECT_EQ(e.code(), TBS_ST_INVALID) << bad;
    }
  }
  for (const char* bad : {"load ../x\n", "load\n", "load a b\n"}) {
    try {
      config_spec_load_scopes(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const VcsError& e) {
      EXPECT_EQ(e.code(), TBS_ST_INVALID) << bad;
    }
  }
}

TEST(ConfigSpec, RefusesLinesItCannotRead) {
  // An unclosed "oxa" is noticed only after the last line has been read; the other texts fail on
  // the line itself. An empty pair of quotes counts as no scope.
  const char* bad[] = {"select *",
                       "select * latest",
                       "select * newest /trunk",
                       "oxa\nselect * checkedout",
                       "end oxa",
                       "load",
                       "load src notes",
                       "load \"src",
                       "load \"\"",
                       "select * latest /trunk newbranch",
                       "frobnicate *"};
  for (const char* text : bad) {
    try {
      parse_config_spec(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const VcsError& e) {
      EXPECT_EQ(e.code(), TBS_ST_INVALID) << text;
    }
  }
}

// What a view may store: the whole text reads, and no load rule leaves the view or reaches the copy area's
// metadata folder.
TEST(ConfigSpec, ACheckedSpecReadsWholeAndLoadsOnlyTheViewsOwnPaths) {
  // The refusals come from different steps: "element" fails as an unknown rule, "sample/../.."
  // while its scope is normalised, and the ".vcsarea" scopes in the metadata check after a
  // successful parse. That check sees "./.vcsarea/area.db" with its "." already removed.
  struct Case {
    const char* text;
    bool stored;
  } cases[] = {
      {"select * checkedout\nselect * latest /trunk\nload sample\n", true},
      {"oxa\nselect * latest /trunk\nend oxa\nload \"sample/my notes\"\n", true},
      {"element * /trunk/LATEST\nload sample\n", false},
      {"select * latest /trunk\nload sample/../..\n", false},
      {"select * latest /trunk\nload .vcsarea\n", false},
      {"select * latest /trunk\nload ./.vcsarea/area.db\n", false},
      {"select * latest /trunk\nload sample/.vcsarea\n", false},
  };
  for (const Case& c : cases) {
    try {
      check_config_spec(c.text);
      EXPECT_TRUE(c.stored) << "accepted: " << c.text;
    } catch (const VcsError& e) {
      EXPECT_FALSE(c.stored) << "refused: " << c.text;
      EXPECT_EQ(e.code(), TBS_ST_INVALID) << c.text;
    }
  }
}

TEST(ConfigSpec, PatternsMatchPathsAsDocumented) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {{"*", "src/a/b.c", true},      {"src/*", "src/a.c", true},     {"src/*", "src/a/b.c", false},
               {"src/...", "src", true},      {"src/...", "src/a/b.c", true}, {"src/...", "srcx/a.c", false},
               {"*.c", "src/a/b.c", true},    {"*.c", "src/a/b.h", false},    {"src/a.c", "src/a.c", true},
               {"src/a.c", "src/a.cc", false}};
  for (const Case& c : cases)
    EXPECT_EQ(config_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

}  // namespace
}  // namespace vcstore
