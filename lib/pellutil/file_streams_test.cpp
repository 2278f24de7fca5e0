/*
 * Checks the two file streams on real files: what each open mode does to existing content, how a
 * failed open looks, and what a second open does to the first file. Paths are built as UTF-8
 * strings inside a scratch directory and turned into UString by wide. Written text is read back by
 * other means once the stream under test has let go of the file.
 */
#include "lib/pellutil/file_streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lib/pellutil/test_support.h"

namespace {

using Kesh::UString;

UString wide(const std::string& s) { return UString(Kesh::Utf8String(s)); }

TEST(FileStreams, UnopenedStreamsHaveNoBuffer) {
  Kesh::ifstream in;
  Kesh::ofstream out;
  EXPECT_EQ(in.rdbuf(), nullptr);
  EXPECT_EQ(out.rdbuf(), nullptr);
  EXPECT_FALSE(in.is_open());
  EXPECT_FALSE(out.is_open());
  // Closing without a buffer must be harmless, as no open has created one yet.
  in.close();
  out.close();
}

TEST(FileStreams, InputOfAMissingFileIsNotOpen) {
  kesh_test::ScratchDir scratch;
  Kesh::ifstream in(wide(scratch.path() + "/missing"));
  EXPECT_FALSE(in.is_open());
  EXPECT_NE(in.rdbuf(), nullptr);
}

// A null `after` means that no file may exist once the stream is gone.
struct WriteCase {
  const char* name;
  const char* before;  // null: no file yet
  int mode;
  bool opens;
  const char* after;
};

TEST(FileStreams, OutputModesFollowTheStandardTable) {
  using std::ios;
  // The stream adds `out` itself, which makes `app` alone valid. Without truncation "new" replaces
  // just the first three characters, turning "old-tail" into "new-tail".
  const WriteCase cases[] = {
      {"out empties", "old", ios::out, true, "new"},
      {"out with app appends", "old", ios::out | ios::app, true, "oldnew"},
      {"app alone means out and app", "old", ios::app, true, "oldnew"},
      {"binary out creates", nullptr, ios::out | ios::binary, true, "new"},
      {"in and out overwrite in place", "old-tail", ios::in | ios::out, true, "new-tail"},
      {"in and out need an existing file", nullptr, ios::in | ios::out, false, nullptr},
      {"ate keeps the content and writes at the end", "old", ios::in | ios::out | ios::ate, true, "oldnew"},
      {"trunc with app is no valid mode", "old", ios::out | ios::trunc | ios::app, false, "old"},
  };
  kesh_test::ScratchDir scratch;
  int n = 0;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch.path() + "/w" + std::to_string(n++);
    if (c.before != nullptr) std::ofstream(path) << c.before;
    {
      // The enclosing block ends the stream's life, and its destructor flushes the text before the
      // file is read below.
      Kesh::ofstream out(wide(path), c.mode);
      EXPECT_EQ(out.is_open(), c.opens);
      if (c.opens) out << "new";
    }
    std::ifstream check(path);
    EXPECT_EQ(check.is_open(), c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(check), {}), c.after);
    }
  }
}

TEST(FileStreams, InputReadsAndAtePositionsAtTheEnd) {
  kesh_test::ScratchDir scratch;
  std::string path = scratch.path() + "/\xc3\xbc.txt";  // a name outside ASCII
  std::ofstream(path) << "one two";
  Kesh::ifstream in(wide(path));
  ASSERT_TRUE(in.is_open());
  std::string word;
  in >> word;
  EXPECT_EQ(word, "one");
  in.close();
  EXPECT_FALSE(in.is_open());

  // `ate` alone works because the stream adds `in`. The content "one two" is 7 bytes long, so the
  // position at the end is 7.
  Kesh::ifstream at_end(wide(path), std::ios::ate);
  ASSERT_TRUE(at_end.is_open());
  EXPECT_EQ(at_end.tellg(), std::streampos(7));

  Kesh::ifstream by_wchar(L"/no/such/file");
  EXPECT_FALSE(by_wchar.is_open());
}

TEST(FileStreams, OpeningAgainReleasesTheFirstFile) {
  kesh_test::ScratchDir scratch;
  Kesh::ofstream out;
  out.open(wide(scratch.path() + "/first"), std::ios::out);
  ASSERT_TRUE(out.is_open());
  out << "1";
  out.open(wide(scratch.path() + "/second"), static_cast<unsigned int>(std::ios::out));
  ASSERT_TRUE(out.is_open());
  out << "2";
  EXPECT_NE(out.rdbuf(), nullptr);
  // The stream is still open on the second file here, so the "1" can have reached the disk only
  // through the second open.
  EXPECT_EQ(scratch.read("first"), "1") << "the first file was flushed and closed";
  out.close();
  EXPECT_EQ(scratch.read("second"), "2");
}

}  // namespace
