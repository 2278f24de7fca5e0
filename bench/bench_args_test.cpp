// A bench's command line is read whole: --help answers the usage, and a misspelt option, a flag given a
// value or a number that is not one of its range is refused by name, before any work.
#include "bench/bench_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The initial values of `rounds` and `backend` differ from the fallbacks 7 and "sqlite", so a
// default seen in a test came from Args.
struct Read {
  long rounds = 0;
  bool stream = false;
  std::string backend;
  int status = -1;  // Args::verdict
  std::string text;
};

// The options of a small bench, read from `arguments`.
Read read(std::vector<std::string> arguments) {
  // Args takes index 0 as the program's name and looks for options from index 1 on.
  arguments.insert(arguments.begin(), "some_bench");
  std::vector<char*> argv;
  // Pointers are taken only after the insert, which may move the strings; `arguments` must outlive
  // `args`, which keeps these pointers.
  for (std::string& a : arguments) argv.push_back(a.data());
  bench::Args args(static_cast<int>(argv.size()), argv.data(), "some_bench", "measures something");
  Read r;
  // The order of these reads is the order of the lines in kUsage, and all come before verdict(),
  // which refuses what no read has taken.
  r.rounds = args.number("rounds", 7, 1, 1000, "rounds");
  r.stream = args.flag("stream", "a stream's view");
  r.backend = args.text("backend", "sqlite", "the back end", "sqlite|postgres");
  // verdict() returns the status where done() would print and exit, ending the test program.
  r.status = args.verdict(r.text);
  return r;
}

const char kUsage[] =
    "usage: some_bench [options]: measures something\n"
    "  --rounds=N  rounds (1 to 1000, default 7)\n"
    "  --stream  a stream's view\n"
    "  --backend=sqlite|postgres  the back end (default sqlite)\n"
    "  --help  this text\n";

TEST(BenchArgs, OptionsAreReadWholeAndHelpAnswersTheUsage) {
  const Read none = read({});
  EXPECT_EQ(none.status, -1);
  EXPECT_EQ(none.rounds, 7);
  EXPECT_FALSE(none.stream);
  EXPECT_EQ(none.backend, "sqlite");
  const Read all = read({"--rounds=3", "--stream", "--backend=postgres"});
  EXPECT_EQ(all.status, -1) << all.text;
  EXPECT_EQ(all.rounds, 3);
  EXPECT_TRUE(all.stream);
  EXPECT_EQ(all.backend, "postgres");
  const Read help = read({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.text, kUsage);
}

TEST(BenchArgs, AnythingElseIsRefusedByName) {
  struct Case {
    std::vector<std::string> arguments;
    const char* refusal;
  };
  // Args keeps its first refusal. "--roundz=3" differs from "--rounds" at the "z", so no read
  // takes it and verdict() refuses it; in the last case that refusal outranks --help, giving 2
  // instead of 0.
  const Case cases[] = {
      {{"--roundz=3"}, "no option --roundz=3"},
      {{"rounds=3"}, "no option rounds=3"},
      {{"--rounds=x"}, "--rounds takes a whole number from 1 to 1000, not \"x\""},
      {{"--rounds=3x"}, "--rounds takes a whole number from 1 to 1000, not \"3x\""},
      {{"--rounds=0"}, "--rounds takes a whole number from 1 to 1000, not \"0\""},
      {{"--rounds"}, "--rounds takes a value: --rounds=..."},
      {{"--stream=1"}, "--stream takes no value"},
      {{"--backend=mysql"}, "--backend takes sqlite|postgres, not \"mysql\""},
      {{"--help", "--roundz=3"}, "no option --roundz=3"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.arguments);
    // The first argument labels a failure, so a case needs at least one.
    EXPECT_EQ(r.status, 2) << c.arguments[0];
    EXPECT_EQ(r.text, std::string("some_bench: ") + c.refusal + "\n" + kUsage) << c.arguments[0];
  }
}

}  // namespace
