/*
 * Checks splitting, stripping and copying of path names. Two tests run tables of wide literals and
 * add the path to the failure text, so that the failing row can be told. The last test follows the
 * cached parts through assignments and copies.
 */
#include "lib/pellutil/pname.h"

#include <gtest/gtest.h>

namespace {

using Kesh::Pname;
using Kesh::UString;

TEST(Pname, SplitsAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const wchar_t* path;
    const wchar_t* leaf;
    const wchar_t* parent;
  };
  const Case cases[] = {
      {L"C:\\dir\\file.txt", L"file.txt", L"C:\\dir"},
      {L"dir/sub\\file", L"file", L"dir/sub"},
      {L"dir\\sub/file", L"file", L"dir\\sub"},
      {L"file", L"file", L""},
      {L"/file", L"file", L""},
      {L"//x", L"x", L""},
      {L"\\\\x", L"x", L""},
      {L"a//x", L"x", L"a/"},
      {L"dir/", L"", L"dir"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    const Pname p{UString(c.path)};
    EXPECT_EQ(p.leaf(), UString(c.leaf)) << UString(c.path);
    EXPECT_EQ(p.parent_dir(), UString(c.parent)) << UString(c.path);
    EXPECT_EQ(p.path(), UString(c.path));
  }
}

TEST(Pname, StripTrailingSeparatorRemovesOneAndRefreshesTheParts) {
  struct Case {
    const wchar_t* path;
    const wchar_t* stripped;
    const wchar_t* leaf;
  };
  const Case cases[] = {
      {L"C:\\dir\\\\", L"C:\\dir\\", L""},
      {L"a/b/", L"a/b", L"b"},
      {L"a/b", L"a/b", L"b"},
      {L"/", L"", L""},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    Pname p{UString(c.path)};
    // This early call splits the unstripped path: for "a/b/" it finds an empty leaf, and after the
    // strip the leaf must be "b".
    p.leaf();
    p.strip_trailing_separator();
    EXPECT_EQ(p.path(), UString(c.stripped)) << UString(c.path);
    EXPECT_EQ(p.leaf(), UString(c.leaf)) << UString(c.path);
  }
}

// The leaf is read before the path changes, so the cache holds "b" when the new text arrives and
// must not survive it. The earlier copy still answers "b".
TEST(Pname, AssignmentFromTextEmptiesTheCachesAndCopiesKeepThem) {
  Pname p{UString(L"a/b")};
  EXPECT_EQ(p.leaf(), UString(L"b"));
  Pname copy(p);
  p = UString(L"x\\y\\z");
  EXPECT_EQ(p.leaf(), UString(L"z"));
  EXPECT_EQ(p.parent_dir(), UString(L"x\\y"));
  EXPECT_EQ(copy.leaf(), UString(L"b"));
  copy = p;
  EXPECT_EQ(copy.parent_dir(), UString(L"x\\y"));
  EXPECT_TRUE(Pname().leaf().empty());
}

}  // namespace
