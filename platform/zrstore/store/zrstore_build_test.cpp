// Runs the zrstore_build program as a start script would, and checks what it leaves in the home folder.

#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace zrstore {
namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run_tool(const std::string& arguments) {
  std::string command = std::string(ZRSTORE_BUILD_TOOL) + " " + arguments + " 2>&1";
  ToolRun result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ZrstoreBuild, BuildsOnFirstUseAndKeepsWhatExists) {
  TestHome home;
  std::string sample = ZRSTORE_SAMPLE_FIXTURE;
  std::string dir = home.path() + "/var";
  std::string bad = home.path() + "/bad.xml";
  std::ofstream(bad) << "<installation><dbset name='S'><userdb name='U'><record-type "
                        "name='T'/></userdb></dbset></installation>";
  // The replacement needs no users of its own: hashing the sample's passwords a second time would prove
  // nothing.
  std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";

  struct Case {
    const char* what;
    std::string arguments;
    int status;
    const char* output;
  } cases[] = {
      {"no fixture", "--home " + dir, 2, "usage"},
      {"unknown option", "--fast " + sample, 2, "usage"},
      {"both modes", "--replace --if-missing --home " + dir + " " + sample, 2, "usage"},
      {"bad fixture", "--home " + dir + " " + bad, 1, "needs at least one state"},
      {"missing fixture", "--home " + dir + " " + home.path() + "/none.xml", 1, "cannot read the fixture"},
      {"first build", "--home " + dir + " " + sample, 0, "built the installation"},
      {"second build refused", "--home " + dir + " " + sample, 1, "already holds an installation"},
      {"if missing", "--if-missing --home " + dir + " " + sample, 0, "already exists"},
      {"replace", "--replace --home " + dir + " " + small, 0, "built the installation"},
  };
  for (const Case& c : cases) {
    ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << ": " << r.output;
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/installation.zrdb"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/userdb-2.zrdb"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/userdb-3.zrdb"))
      << "the replaced sample's other user databases are gone";
}

TEST(ZrstoreBuild, TheHomeFolderDefaultsToTheSetting) {
  TestHome home;
  std::string dir = home.path() + "/from-env";
  // A set without users: where the files go is the point here, not how the sample builds.
  std::string fixture = home.path() + "/small.xml";
  std::ofstream(fixture) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  setenv("ZRSTORE_HOME", dir.c_str(), 1);
  ToolRun r = run_tool(fixture);
  unsetenv("ZRSTORE_HOME");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir + "/installation.zrdb"));
}

// The folders made on the way to the home are the owner's alone, as the home is, whatever the umask.
TEST(ZrstoreBuild, FoldersMadeOnTheWayAreOwnerOnly) {
  TestHome home;
  std::string fixture = home.path() + "/small.xml";
  std::ofstream(fixture) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  const mode_t saved = umask(0);
  ToolRun r = run_tool("--home " + home.path() + "/made/for/home " + fixture);
  umask(saved);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* folder : {"/made", "/made/for", "/made/for/home"}) {
    struct stat info;
    ASSERT_EQ(stat((home.path() + folder).c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

}  // namespace
}  // namespace zrstore
