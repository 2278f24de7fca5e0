/*
 * Exercises the text and directory sources, the file wrapper and the status capture through their
 * public calls, on real files in a scratch directory local to the test. The text tests are mostly
 * tables: a row gives the input, the mode and the expected result, and a fresh source runs it. The
 * directory tests build items in memory, save them as a listing and compare what loads back. The
 * message capture is shared by the process, so the status test depends on the order of its own
 * calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/mgrs/compare_merge/dcl_file.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_source_file.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/compare_merge/mgrs_test_support.h"

namespace {

using mgrs_test::ScratchDir;

// Binary mode keeps carriage returns as they are in the file. A file that cannot be opened gives
// an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A last line without a line feed still counts, and the last length is that of the text after the
// final line feed: "a\nb" gives 2 and 1, "a\n" gives 1 and 0.
TEST(DclSourceFile, CountLines) {
  struct Case {
    std::string text;
    int lines, last_length;
  } cases[] = {
      {"a\nb", 2, 1}, {"a\n", 1, 0}, {"", 0, 0}, {"\n\n", 2, 0}, {"abc", 1, 3},
  };
  for (const Case& c : cases) {
    DCL_SourceFile source(c.text);
    // No case expects -1, so a call that leaves the length unset fails even where 0 is due.
    int last = -1;
    EXPECT_EQ(source.count_lines(&last), c.lines) << c.text;
    EXPECT_EQ(last, c.last_length) << c.text;
  }
}

// When converting, a pair \r\n, a lone \r and a lone \n each count as one line end; taking the
// pair as two would give an extra blank line. Nothing is added after a last line that has no end.
TEST(DclSourceFile, SaveLineEndModes) {
  ScratchDir dir;
  struct Case {
    const char* text;
    int mode;
    const char* written;
  } cases[] = {
      {"a\r\nb\rc\nd", DCL_EOL_CRLF, "a\r\nb\r\nc\r\nd"},
      {"a\r\nb\rc\nd", DCL_EOL_LF, "a\nb\nc\nd"},
      {"a\r\nb\rc\nd", DCL_EOL_ASIS, "a\r\nb\rc\nd"},
      {"a\nb\n", DCL_EOL_LF, "a\nb\n"},
      {"a\nb\n", DCL_EOL_CRLF, "a\r\nb\r\n"},
      {"\r\n\r\n", DCL_EOL_LF, "\n\n"},
  };
  for (const Case& c : cases) {
    DCL_Status status;
    DCL_SourceFile source(c.text);
    // The cases share one path, so a save that did not truncate would leave the tail of a longer
    // earlier text behind.
    std::string path = dir.path() + "/saved";
    ASSERT_EQ(source.save(status, path, c.mode), 1);
    EXPECT_EQ(read_file(path), c.written) << c.mode;
    EXPECT_TRUE(status.is_ok());
  }
}

// A loaded text ends at its first zero byte, as a C text does; an empty file or part loads as empty.
TEST(DclSourceFile, ALoadedTextEndsAtAZeroByte) {
  ScratchDir dir;
  // The explicit size 6 keeps the zero byte and what follows it; from the literal alone the string
  // would stop at "ab".
  const std::string zero_inside = dir.write("z", std::string("ab\0cd\n", 6));
  const std::string empty = dir.write("e", "");
  struct Case {
    std::string path;
    int mode;
    std::uint32_t size;
    const char* text;
  };
  // The tail of 3 bytes begins just after the zero byte and so reads "cd\n". A head of 0 bytes is
  // a valid request for nothing, while the whole mode reads the file although its size is 0.
  const Case cases[] = {
      {zero_inside, DCL_LOAD_WHOLE, 0, "ab"},  {zero_inside, DCL_LOAD_HEAD, 1, "a"},
      {zero_inside, DCL_LOAD_TAIL, 3, "cd\n"}, {zero_inside, DCL_LOAD_HEAD, 0, ""},
      {empty, DCL_LOAD_WHOLE, 0, ""},          {empty, DCL_LOAD_TAIL, 5, ""},
  };
  for (const Case& c : cases) {
    DCL_Status status;
    // Starts with a text, so that the empty results prove the old contents were replaced.
    DCL_SourceFile source("before");
    ASSERT_EQ(source.load(status, c.path, c.mode, c.size), 1) << c.path;
    EXPECT_EQ(source.text(), c.text) << c.path << " " << c.mode << " " << c.size;
    EXPECT_EQ(source.length(), std::string(c.text).size());
  }
}

// Sizes count bytes: the file holds 14, so a head of 4 is "one\n" and a tail of 6 is "three\n".
TEST(DclSourceFile, LoadModesAndFailures) {
  ScratchDir dir;
  std::string path = dir.write("f", "one\ntwo\nthree\n");
  struct Case {
    int mode;
    std::uint32_t size;
    const char* text;
  } cases[] = {
      {DCL_LOAD_WHOLE, 0, "one\ntwo\nthree\n"},
      {DCL_LOAD_HEAD, 4, "one\n"},
      {DCL_LOAD_TAIL, 6, "three\n"},
      {DCL_LOAD_TAIL, 1000, "one\ntwo\nthree\n"},  // more than the file holds reads the file
  };
  for (const Case& c : cases) {
    DCL_Status status;
    DCL_SourceFile source;
    ASSERT_EQ(source.load(status, path, c.mode, c.size), 1);
    EXPECT_EQ(source.text(), c.text);
    EXPECT_EQ(source.length(), std::string(c.text).size());
  }
  DCL_Status status;
  // One source goes through both failing loads, since a failed load must leave the earlier text in
  // place.
  DCL_SourceFile kept("kept");
  EXPECT_EQ(kept.load(status, dir.path() + "/missing", DCL_LOAD_WHOLE, 0), 0);
  EXPECT_EQ(status.code(), DCL_CANNOT_OPEN);
  EXPECT_NE(status.text().find("missing"), std::string::npos) << status.text();
  EXPECT_EQ(kept.text(), "kept");
  // On POSIX systems a directory can be opened for reading and only the read itself fails, hence a
  // different code from the missing file.
  DCL_Status dir_status;
  EXPECT_EQ(kept.load(dir_status, dir.path(), DCL_LOAD_WHOLE, 0), 0);
  EXPECT_EQ(dir_status.code(), DCL_READ_FAILED);
  EXPECT_EQ(kept.text(), "kept");
  // Saving does not create folders on the way: a missing parent is reported as a failure to open.
  DCL_Status save_status;
  EXPECT_EQ(kept.save(save_status, dir.path() + "/no/such/folder", DCL_EOL_ASIS), 0);
  EXPECT_EQ(save_status.code(), DCL_CANNOT_OPEN);
}

TEST(DclSourceFile, AppendAndBufferForm) {
  DCL_SourceFile a("a"), b("b");
  a.append(b, 1);
  EXPECT_EQ(a.text(), "a\nb");
  a.append(b, 0);
  EXPECT_EQ(a.text(), "a\nbb");

  DCL_SourceFile buffered("x");
  // The 2 bytes reserved are fewer than the 8 the text ends up with, so the appends have to grow
  // the buffer. The length still counts the text and not the capacity.
  buffered.reserve(2);
  EXPECT_EQ(buffered.length(), 1u);
  DCL_SourceFile more("yz\n");
  // A line feed goes in between only where the text lacks one: "x" gets one before the first
  // "yz\n", but the second append adds none, which makes 8 bytes and not 9.
  buffered.append(more, 1);
  buffered.append(more, 1);
  // The text must be readable while the source is still in buffer form, and the same once it has
  // left it.
  EXPECT_EQ(buffered.text(), "x\nyz\nyz\n");
  buffered.end_append();
  EXPECT_EQ(buffered.text(), "x\nyz\nyz\n");
  EXPECT_EQ(buffered.length(), 8u);
  EXPECT_EQ(buffered.ends_with_newline(), 1);

  DCL_SourceFile blank;
  blank.make_blank_lines(3);
  EXPECT_EQ(blank.text(), "\n\n\n");
  EXPECT_EQ(blank.count_lines(nullptr), 3);
  std::unique_ptr<DCL_Source> copy(blank.clone());
  EXPECT_EQ(copy->equals(blank), 1);
  copy->set_text("\n\n");
  EXPECT_EQ(copy->equals(blank), 0);
}

// Splits the signed 64-bit time into an unsigned low and a signed high half: 0x123456789 becomes
// 0x23456789 and 1, and -7 becomes 0xFFFFFFF9 and -1. The object id is no argument of set and is
// filled in afterwards.
DCL_DirItem item(const std::string& name, const std::string& oid, int kind, std::int64_t time,
                 const std::string& slink = "") {
  DCL_DirItem i;
  i.set(name, kind, "user", static_cast<std::uint32_t>(time), static_cast<std::int32_t>(time >> 32), slink);
  i.oid = oid;
  return i;
}

TEST(DclSourceDir, SavedAndLoadedBack) {
  ScratchDir dir;
  DCL_SourceDir source;
  source.append_item(item("a.c", "oid-a", DCL_ITEM_FILE, 5));
  source.append_item(item("sub", "oid-s", DCL_ITEM_DIR, -7));
  source.append_item(item("link", "oid-l", DCL_ITEM_SYMLINK, 0x123456789LL, "a.c"));
  source.append_item(item("odd", "oid-o", DCL_ITEM_OTHER, 1));
  DCL_Status status;
  std::string path = dir.path() + "/listing";
  ASSERT_EQ(source.save(status, path, 0), 1);
  DCL_SourceDir back;
  ASSERT_EQ(back.load(status, path, DCL_LOAD_WHOLE, 0), 1) << status.text();
  ASSERT_EQ(back.count_lines(nullptr), 4);
  EXPECT_EQ(back.equals(source), 1);
  // The fourth item is saved as DCL_ITEM_OTHER and comes back as DCL_ITEM_SYMLINK; the equality
  // expected above holds in spite of that.
  const int kinds[] = {DCL_ITEM_FILE, DCL_ITEM_DIR, DCL_ITEM_SYMLINK, DCL_ITEM_SYMLINK};
  for (int i = 0; i < 4; ++i) {
    DCL_DirItem saved, loaded;
    source.get_item(i, &saved);
    back.get_item(i, &loaded);
    EXPECT_EQ(loaded.name, saved.name);
    EXPECT_EQ(loaded.kind, kinds[i]);
    EXPECT_EQ(loaded.time, saved.time);
    EXPECT_EQ(loaded.user, "user");
    EXPECT_EQ(loaded.slink, saved.slink);
  }
  DCL_DirItem out;
  // With four items the valid indexes are 0 to 3; one past the end and a negative one both throw.
  EXPECT_THROW(back.get_item(4, &out), std::invalid_argument);
  EXPECT_THROW(back.get_item(-1, &out), std::invalid_argument);

  DCL_Status missing;
  EXPECT_EQ(back.load(missing, dir.path() + "/none", DCL_LOAD_WHOLE, 0), 0);
  EXPECT_EQ(missing.code(), DCL_CANNOT_OPEN);
  DCL_Status bad;
  // The first entry is well formed and the second has "zz" where its kind should be a number, so
  // the load fails although one entry could be read.
  std::string broken =
      dir.write("broken", "DDIFF_Format: 1\n4:head \n1:a 1:x 1:0 0: 1:5 1:u \n1:b 1:x 2:zz 0: 1:5 1:u \n");
  EXPECT_EQ(back.load(bad, broken, DCL_LOAD_WHOLE, 0), 0);
  EXPECT_EQ(bad.code(), DCL_READ_FAILED);
}

TEST(DclSourceDir, EqualityNamesAndBlanks) {
  DCL_SourceDir a, b, empty1, empty2;
  a.append_item(item("x", "1", DCL_ITEM_FILE, 5));
  b.append_item(item("x", "1", DCL_ITEM_FILE, 99));
  EXPECT_EQ(a.equals(b), 1);  // time plays no part
  EXPECT_EQ(empty1.equals(empty2), 1);
  EXPECT_EQ(a.equals(empty1), 0);
  // The text equals the item's name, yet a source of another class must compare unequal.
  DCL_SourceFile text("x");
  EXPECT_EQ(a.equals(text), 0);

  // After two renames, restoring must give the first name and not the one in between, and must
  // leave no saved name.
  DCL_DirItem renamed = item("first", "1", DCL_ITEM_FILE, 0);
  renamed.rename("second");
  renamed.rename("third");
  a.insert_item(0, renamed);
  a.restore_names();
  DCL_DirItem got;
  a.get_item(0, &got);
  EXPECT_EQ(got.name, "first");
  EXPECT_EQ(got.saved_name, "");

  // A text set on a directory source becomes a single item whose name is the whole text, line feed
  // included.
  a.set_text("<<<   >>>\n");
  ASSERT_EQ(a.count_lines(nullptr), 1);
  a.get_item(0, &got);
  EXPECT_EQ(got.name, "<<<   >>>\n");
  EXPECT_EQ(got.kind, DCL_ITEM_OTHER);
  // Blank lines replace the item already there: the count is 2, not 3.
  a.make_blank_lines(2);
  EXPECT_EQ(a.count_lines(nullptr), 2);
  std::unique_ptr<DCL_Source> copy(a.clone());
  EXPECT_EQ(copy->equals(a), 1);
}

TEST(DclFile, OpenFlags) {
  ScratchDir dir;
  const std::string path = dir.path() + "/f";
  DCL_File file;
  // Starts without an error or a path, so the values checked next must come from the failed open.
  DCL_FileException error(0, "");
  // Without the create flag the file must exist; the exception carries errno and the path as given.
  EXPECT_EQ(file.open(path, DCL_File::mode_read, &error), 0);
  EXPECT_EQ(error.error(), ENOENT);
  EXPECT_EQ(error.path(), path);
  ASSERT_EQ(file.open(path, DCL_File::mode_create | DCL_File::mode_write | DCL_File::mode_no_inherit, &error),
            1);
  file.write("hello", 5);
  file.close();
  // Create with open-always keeps the contents; create alone truncates.
  ASSERT_EQ(
      file.open(path, DCL_File::mode_create | DCL_File::mode_no_truncate | DCL_File::mode_read_write, &error),
      1);
  EXPECT_EQ(file.length(), 5u);
  file.close();
  ASSERT_EQ(file.open(path, DCL_File::mode_create | DCL_File::mode_write | DCL_File::share_deny_none, &error),
            1);
  EXPECT_EQ(file.length(), 0u);
  file.close();
  // A read-only file refuses writes with its errno and path.
  ASSERT_EQ(file.open(path, DCL_File::mode_read, &error), 1);
  // A failed open fills the exception it is given and returns 0, whereas a failed write or seek
  // throws.
  try {
    file.write("x", 1);
    FAIL() << "write on a read-only file";
  } catch (const DCL_FileException& e) {
    EXPECT_EQ(e.error(), EBADF);
    EXPECT_EQ(e.path(), path);
  }
  EXPECT_THROW(file.seek(-10, DCL_File::begin), DCL_FileException);
}

TEST(DclStatus, CaptureReplacesNoname) {
  // Making a status installs the capture, which imsg_print needs further down to reach it.
  DCL_Status status;
  DCL_Status::set_substitution_name("MergeTool");
  dcl_capture_message("noname: first noname");
  // A null message counts as empty but still brings its separator, hence the two line feeds at the
  // end of the text.
  dcl_capture_message(nullptr);
  status.take_messages();
  EXPECT_EQ(status.text(), "MergeTool: first noname\n\n");
  EXPECT_EQ(dcl_capture_text(), "");
  status.take_messages();  // nothing captured: the text stays
  EXPECT_EQ(status.text(), "MergeTool: first noname\n\n");
  // This message takes the route through the message facility. The call to fail then replaces the
  // earlier text with it instead of adding to it.
  imsg_print(IMSG_KIND_ERROR, "printed by noname\n", IMSG_NO_CATALOGUE);
  status.fail(DCL_COMPARE_FAILED);
  EXPECT_EQ(status.text(), "printed by MergeTool\n");
  EXPECT_EQ(status.code(), DCL_COMPARE_FAILED);
  // Messages nobody takes stop growing the capture at 1 MiB.
  const std::string kilobyte(1024, 'x');
  // These messages come to twice the limit. The last one accepted may start just below 1 MiB and
  // pass it by up to 1026 bytes with its separator, which the slack of 2048 covers.
  for (int i = 0; i < 2048; ++i) dcl_capture_message(kilobyte.c_str());
  EXPECT_LT(dcl_capture_text().size(), (1u << 20) + 2048);
  // The capture outlives the status, so it is emptied for whatever runs next in this process.
  dcl_capture_clear();
  EXPECT_EQ(dcl_capture_text(), "");
}

}  // namespace
