// Command-line parsing: quoting groups a value, vectors walk as given, bracketed patterns match prefixes.
#include "platform/vcstore/base/clp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reads the handle to its end and destroys it, so a caller must not use it afterwards.
std::vector<std::string> walk(clp_hdl_t hdl) {
  std::vector<std::string> args;
  const char* arg;
  while (clp_get_next_arg(hdl, &arg)) args.push_back(arg);
  clp_destroy_hdl(hdl);
  return args;
}

TEST(Clp, TextsSplitLikeACommandLine) {
  struct Case {
    const char* text;
    int result;
    std::vector<std::string> args;
  };
  // The cases cover a tab as separator, blanks at both ends, a backslash kept as an ordinary
  // character, quotes in the middle of a word, and an empty text, which succeeds with no
  // arguments.
  const Case cases[] = {
      {"-session 5 -flag -username", 0, {"-session", "5", "-flag", "-username"}},
      {" -username \"alice smith\"\t-domain \"\" ", 0, {"-username", "alice smith", "-domain", ""}},
      {"-comment \"a \\ b, c\"", 0, {"-comment", "a \\ b, c"}},
      {"x\"y z\"w", 0, {"xy zw"}},
      {"", 0, {}},
      {"-username \"unclosed", 1072, {}},
  };
  for (const Case& c : cases) {
    clp_hdl_t hdl = nullptr;
    // The assertion ends the test at a wrong result, so walk() below only gets a handle whose
    // making succeeded.
    ASSERT_EQ(clp_create_hdl_using_string(c.text, nullptr, &hdl), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(walk(hdl), c.args) << c.text;
    } else {
      // The handle made before the unclosed quotation mark was found is deleted, and the caller
      // sees null.
      EXPECT_EQ(hdl, nullptr);
    }
  }
}

TEST(Clp, VectorsWalkAsGiven) {
  const char* argv[] = {"checkout", "-nc", "a file"};
  clp_hdl_t hdl = nullptr;
  ASSERT_EQ(clp_create_hdl_using_argv(3, argv, nullptr, &hdl), 0);
  EXPECT_EQ(walk(hdl), (std::vector<std::string>{"checkout", "-nc", "a file"}));
  // A negative count is refused before the handle is written, so hdl still holds the one walk()
  // destroyed and must not be walked again.
  EXPECT_EQ(clp_create_hdl_using_argv(-1, argv, nullptr, &hdl), 1072);
}

TEST(Clp, BracketedPatternsAcceptAnyLeadingPartOfTheirTail) {
  struct Case {
    const char* pattern;
    const char* text;
    int match;
  };
  // "-gr" fails because the part before the bracket must be there in full, and "-grax" because its
  // "x" differs from the "p" that begins the tail.
  const Case cases[] = {
      {"-gra[phical]", "-gra", 1},
      {"-gra[phical]", "-graph", 1},
      {"-gra[phical]", "-graphical", 1},
      {"-gra[phical]", "-gr", 0},
      {"-gra[phical]", "-graphicalx", 0},
      {"-gra[phical]", "-grax", 0},
      {"-all", "-all", 1},
      {"-all", "-al", 0},
      {"-all", "-allx", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(clp_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
