/*
 * Exercises Fileutl on the real file system. Behaviour fixed at first use is checked in child
 * runs: run_child passes a check name and a folder through the environment, k_child_run hands the
 * name to child, and the exit status tells which step failed. The other tests share one process,
 * and with it one table and one name counter, so they match name patterns instead of exact
 * numbers. Their temporary directory must be set up before the first Fileutl call, which
 * k_private_tmp does during static initialisation.
 */
#include "lib/pellutil/fileutl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/run_self.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::Fileutl;
using Kesh::UString;

std::string narrow(const UString& s) { return s.utf8_str().std_str(); }
UString wide(const std::string& s) { return UString(Kesh::Utf8String(s)); }

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A missing file gives 0, which cannot be mistaken for the 0600 or 0700 the tests expect.
unsigned permissions(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string comes back.
std::string leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The naming and the choice of directory are fixed for a process on first use; they are checked in fresh
// runs of this program, in the directory named by KESH_FILEUTL_DIR.
int child(const std::string& check) {
  const std::string dir = std::getenv("KESH_FILEUTL_DIR") != nullptr ? std::getenv("KESH_FILEUTL_DIR") : "";
  try {
    if (check == "first") {
      return narrow(Fileutl::create_tmp_file(5)) == dir + "/t/TMP0" ? 0 : 2;
    }
    // TMP0 exists beforehand, so the files get 1 and 2. The counter then still stands at 2 and
    // DIR2 is free, which shows that both kinds share it.
    if (check == "taken") {
      if (narrow(Fileutl::create_tmp_file(5)) != dir + "/TMP1") return 2;
      if (narrow(Fileutl::create_tmp_file(5)) != dir + "/TMP2") return 3;
      return narrow(Fileutl::create_tmp_file(wide("a.xml"), 7)) == dir + "/DIR2/a.xml" ? 0 : 4;
    }
    if (check == "fallback") {
      std::string path = narrow(Fileutl::create_tmp_file(1));
      // This check writes to the real /tmp, so it removes its file before judging the path.
      Fileutl::delete_tmp_file(wide(path));
      return parent(path) == "/tmp" ? 0 : 2;
    }
    if (check == "full") {
      // The inner try catches only the expected exception type; another one reaches the outer
      // handler and gives 9. A creation that succeeds gives 2.
      try {
        Fileutl::create_tmp_file(1);
      } catch (const Kesh::TAVException& e) {
        bool right =
            e.tav_reason_code() == 40 &&
            narrow(e.msg()) == "TXLSV0664E Cannot create temporary file system object: too many retries";
        return right ? 0 : 3;
      }
      return 2;
    }
  } catch (...) {
    // Nothing may escape from here: child runs during static initialisation, where an uncaught
    // exception would end the program without a usable exit code.
    return 9;
  }
  return 1;
}

const int k_child_run = kesh_test::child_check("KESH_FILEUTL_CHILD", child);

// Outside the fresh child runs (which are given their folders), this program's temporary files go to a
// folder of its own.
const bool k_private_tmp = [] {
  if (std::getenv("KESH_FILEUTL_CHILD") != nullptr) return false;
  // Being static, the object outlives this lambda; a plain local would be destroyed before the
  // first test runs.
  static const kesh_test::PrivateTmp tmp("keshutil_tests");
  return true;
}();

// `unset` names variables to drop from the child's environment, so that a TMP set on the machine
// cannot take precedence over the case under test.
int run_child(const std::string& check, const std::string& dir, std::vector<std::string> set,
              const std::vector<std::string>& unset) {
  set.push_back("KESH_FILEUTL_CHILD=" + check);
  set.push_back("KESH_FILEUTL_DIR=" + dir);
  return kesh_test::run_self(set, unset);
}

TEST(FileutlDirectory, FirstOfTmpTmpdirTempThatIsWritableWithoutItsTrailingSeparator) {
  kesh_test::ScratchDir scratch;
  ASSERT_EQ(mkdir((scratch.path() + "/t").c_str(), 0700), 0);
  // TMP is absent and TMPDIR names a missing directory, so the choice falls to TEMP. Its trailing
  // slash must not show up in the path the child compares.
  EXPECT_EQ(run_child("first", scratch.path(),
                      {"TMPDIR=" + scratch.path() + "/missing", "TEMP=" + scratch.path() + "/t/"}, {"TMP"}),
            0);
  EXPECT_TRUE(exists(scratch.path() + "/t/TMP0"));
}

TEST(FileutlDirectory, FallsBackToTmp) {
  EXPECT_EQ(run_child("fallback", "", {"TMP=/nonexistent/dir"}, {"TMPDIR", "TEMP"}), 0);
}

TEST(FileutlNames, TakenNamesAdvanceTheCounterThatFilesAndDirectoriesShare) {
  kesh_test::ScratchDir scratch;
  std::ofstream(scratch.path() + "/TMP0") << "someone else's";
  EXPECT_EQ(run_child("taken", scratch.path(), {"TMP=" + scratch.path()}, {}), 0);
  EXPECT_EQ(scratch.read("TMP0"), "someone else's");
  EXPECT_TRUE(exists(scratch.path() + "/DIR2"));
  EXPECT_FALSE(exists(scratch.path() + "/DIR2/a.xml"));
}

TEST(FileutlNames, AllTenThousandNamesTakenIsAnError) {
  kesh_test::ScratchDir scratch;
  // Occupies TMP0 to TMP9999, all the numbers the counter can take, so each attempt in the child
  // meets a taken name.
  for (int i = 0; i < 10000; ++i)
    close(open((scratch.path() + "/TMP" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_EQ(run_child("full", scratch.path(), {"TMP=" + scratch.path()}, {}), 0);
}

TEST(FileutlFiles, TmpFileIsNewEmptyAndOwnerOnly) {
  std::string path = narrow(Fileutl::create_tmp_file(3));
  // The number depends on the tests that ran earlier, so only its form is checked; the counter
  // ends at 9999, hence four digits at most.
  EXPECT_TRUE(std::regex_match(leaf(path), std::regex("TMP[0-9]{1,4}"))) << path;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(permissions(path), 0600u);
  Fileutl::delete_tmp_file(wide(path));
  EXPECT_FALSE(exists(path));
}

TEST(FileutlFiles, NamedFileLiesInItsOwnPrivateDirectoryWhichGoesWithIt) {
  std::string path = narrow(Fileutl::create_tmp_file(wide("a.xml"), 7));
  EXPECT_EQ(leaf(path), "a.xml");
  std::string dir = parent(path);
  EXPECT_TRUE(std::regex_match(leaf(dir), std::regex("DIR[0-9]{1,4}"))) << path;
  EXPECT_EQ(permissions(dir), 0700u);
  EXPECT_FALSE(exists(path)) << "the file itself is not made";
  // Fills in the file so that the deletion has to remove it before the directory, which could not
  // go otherwise.
  std::ofstream(path) << "content";
  Fileutl::delete_tmp_file(wide(path));
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(dir));
}

TEST(FileutlFiles, NamesThatLeaveThePrivateDirectoryAreRefused) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"a.xml", true}, {".hidden", true}, {"a..b", true}, {"", false},
               {".", false},    {"..", false},     {"...", false}, {"a/b", false},
               {"../x", false}, {"/etc/x", false}, {"a\\b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::string path = narrow(Fileutl::create_tmp_file(wide(c.name), 9));
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(leaf(path), c.name);
      // The file was never made here, so the unlink finds nothing, yet the private directory must
      // still be removed.
      Fileutl::delete_tmp_file(wide(path));
      EXPECT_FALSE(exists(parent(path)));
    } catch (const Kesh::TAVException& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(e.tav_reason_code(), 40);
      // The message code has 10 characters and a space follows, which makes 11.
      EXPECT_EQ(narrow(e.msg()).substr(0, 11), "TXLSV0664E ");
    }
  }
}

TEST(FileutlGroups, DeletingAGroupLeavesTheOthers) {
  kesh_test::ScratchDir scratch;
  std::string outside = scratch.path() + "/outside";
  std::ofstream(outside) << "x";
  std::string five = narrow(Fileutl::create_tmp_file(5));
  std::string seven = narrow(Fileutl::create_tmp_file(7));
  std::string named = narrow(Fileutl::create_tmp_file(wide("n.bin"), 7));
  std::ofstream(named) << "y";
  std::string moved = narrow(Fileutl::create_tmp_file(5));
  Fileutl::set_file_id(wide(outside), 7);
  // Moves a file that was created in group 5, so it must go with group 7 while `five` stays.
  Fileutl::set_file_id(wide(moved), 7);

  Fileutl::delete_tmp_files(7);
  for (const std::string& gone : {seven, named, parent(named), outside, moved})
    EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_TRUE(exists(five));

  std::string later = narrow(Fileutl::create_tmp_file(11));
  // Clears the table of the whole process, so files left registered by earlier tests go too.
  Fileutl::delete_tmp_files(Fileutl::GROUP_ALL);
  EXPECT_FALSE(exists(five));
  EXPECT_FALSE(exists(later));
}

TEST(FileutlGroups, UnregisteredFilesAreRemovedToo) {
  kesh_test::ScratchDir scratch;
  std::string path = scratch.path() + "/stray";
  std::ofstream(path) << "x";
  // The path was never registered; the file goes because the unlink comes before the table lookup.
  Fileutl::delete_tmp_file(wide(path));
  EXPECT_FALSE(exists(path));
  Fileutl::delete_tmp_file(wide(path));  // already gone: ignored
}

TEST(FileutlFiles, ConcurrentCallersGetDistinctFiles) {
  std::vector<std::vector<std::string>> made(8);
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t) {
    pool.emplace_back([&made, t] {
      // All files have the same name "f", so the 8 * 25 = 200 paths can differ only in their
      // directories, whose numbers come from the shared counter.
      for (int i = 0; i < 25; ++i) made[t].push_back(narrow(Fileutl::create_tmp_file(wide("f"), 21)));
    });
  }
  for (auto& t : pool) t.join();
  std::set<std::string> all;
  for (const auto& m : made) all.insert(m.begin(), m.end());
  EXPECT_EQ(all.size(), 200u);
  // No other test uses group 21, so this removes just the files made here.
  Fileutl::delete_tmp_files(21);
  for (const std::string& p : all) EXPECT_FALSE(exists(parent(p)));
}

}  // namespace
