/*
 * Checks writing and reading of a single listing through real files in a scratch directory. A
 * fixture gives each test its own storage area, from which header texts and entries are allocated.
 * One test writes a listing, compares the file byte for byte and reads it back. Two others run
 * through tables of file contents, opening each one and comparing the result and the exact
 * messages with what the case states.
 */
#include "lib/mgrs/compare_merge/ddiff_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "lib/mgrs/compare_merge/mgrs_test_support.h"

namespace {

using mgrs_test::CapturedMessages;
using mgrs_test::expected;
using mgrs_test::Message;
using mgrs_test::ScratchDir;

// Binary mode keeps the bytes as written, so a comparison sees each blank and newline.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// GoogleTest builds a new fixture for each test, so each starts with an area of its own. What a
// test reads lives in that area and must not be used after TearDown.
class AreaFixture : public ::testing::Test {
 protected:
  void SetUp() override { area = stg_create_area(1024); }
  void TearDown() override { stg_delete_area(area); }
  stg_area_t area = nullptr;
  ScratchDir dir;
};

using DdiffListing = AreaFixture;

TEST_F(DdiffListing, WritesTheExampleLineAndReadsItBack) {
  std::string path = dir.path() + "/listing";
  char header[] = "/vobs/src/dir";
  // The text goes in through a pointer to a pointer because the same parameter hands the text back
  // when reading.
  char* header_text = header;
  ddiff_listing* listing = nullptr;
  ASSERT_EQ(ddiff_open(path.c_str(), area, 1, &header_text, &listing), 0);
  char name[] = "a", oid[] = "x", user[] = "u";
  ddiff_entry entry = {name, oid, 0, nullptr, -1, 0, 5, user};
  EXPECT_EQ(ddiff_write_entry(listing, &entry), 0);
  // Closing comes before the comparison, because output buffered in the listing's FILE may reach
  // the file only then.
  EXPECT_EQ(ddiff_close(listing), 0);
  EXPECT_EQ(slurp(path), "DDIFF_Format: 1\n13:/vobs/src/dir \n1:a 1:x 1:0 0: 1:5 1:u \n");

  // Read back from a read-only file.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  char* read_header = nullptr;
  ASSERT_EQ(ddiff_open(path.c_str(), area, 0, &read_header, &listing), 0);
  EXPECT_STREQ(read_header, "/vobs/src/dir");
  // -1 is none of the statuses, so the check below also shows that the call set it.
  int status = -1;
  ddiff_entry* got = ddiff_read_entry(listing, area, &status);
  ASSERT_EQ(status, DDIFF_ENTRY_READ);
  EXPECT_STREQ(got->name, "a");
  EXPECT_STREQ(got->oid, "x");
  EXPECT_EQ(got->kind, 0);
  EXPECT_EQ(got->slink, nullptr);
  EXPECT_EQ(got->time, 5);
  EXPECT_STREQ(got->user, "u");
  EXPECT_EQ(got->listing, -1);
  EXPECT_EQ(ddiff_read_entry(listing, area, &status), nullptr);
  EXPECT_EQ(status, DDIFF_ENTRY_END);
  ddiff_close(listing);
}

struct HeaderCase {
  const char* name;
  std::string contents;
  int result;
  int message;  // -1: none
};

TEST_F(DdiffListing, HeadersAreCheckedAsTheFormatSays) {
  // The header text counts as part of the header: a correct first line followed by an empty field,
  // or by nothing, is refused with the same message as a wrong tag.
  const HeaderCase cases[] = {
      {"format 1", "DDIFF_Format: 1\n3:abc \n", 0, -1},
      {"format 0 is accepted", "DDIFF_Format: 0\n3:abc \n", 0, -1},
      {"format 2 is refused", "DDIFF_Format: 2\n3:abc \n", 1, DDIFF_MSG_NEWER_FORMAT},
      {"no tag", "DDIFF_Formal: 1\n3:abc \n", 1, DDIFF_MSG_NOT_DDIFF},
      {"empty file", "", 1, DDIFF_MSG_NOT_DDIFF},
      {"empty header text", "DDIFF_Format: 1\n0: \n", 1, DDIFF_MSG_NOT_DDIFF},
      {"no header text", "DDIFF_Format: 1\n", 1, DDIFF_MSG_NOT_DDIFF},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("h", c.contents);
    CapturedMessages captured;
    char* header = nullptr;
    ddiff_listing* listing = nullptr;
    EXPECT_EQ(ddiff_open(path.c_str(), area, 0, &header, &listing), c.result);
    if (listing != nullptr) ddiff_close(listing);
    // Stays empty for an accepted header, so a message printed on success fails the case as well.
    std::vector<Message> want;
    if (c.message == DDIFF_MSG_NOT_DDIFF)
      want.push_back(expected(6, ddiff_catalogue, c.message, path.c_str()));
    if (c.message == DDIFF_MSG_NEWER_FORMAT) want.push_back(expected(6, ddiff_catalogue, c.message));
    EXPECT_EQ(captured.messages, want);
  }
}

TEST_F(DdiffListing, AMissingFileIsReportedThroughTheLibrariesCatalogue) {
  CapturedMessages captured;
  char* header = nullptr;
  ddiff_listing* listing = nullptr;
  std::string path = dir.path() + "/none";
  EXPECT_EQ(ddiff_open(path.c_str(), area, 0, &header, &listing), 1);
  ASSERT_EQ(captured.messages.size(), 1u);
  // Only the kind and the presence of the path are compared, so the test does not depend on the
  // rest of the wording.
  EXPECT_EQ(captured.messages[0].kind, 6);
  EXPECT_NE(captured.messages[0].text.find(path), std::string::npos);
}

struct EntryCase {
  const char* name;
  std::string line;
  int status;
  std::int64_t time;  // when read
  const char* slink;  // when read
};

TEST_F(DdiffListing, EntriesAreReadOrRefusedWithoutOverrun) {
  const std::string long_name(1024, 'n');
  // The length limit is met from both sides: 1023 bytes are read, 1024 are refused although all of
  // them are there. In "5:a\nb" the five bytes would run across the newline. A file that stops
  // inside a field, as after "9:12", counts as the end of the listing and not as an error.
  const EntryCase cases[] = {
      {"all fields", "1:a 1:x 1:2 3:l/k 2:-7 1:u \n", DDIFF_ENTRY_READ, -7, "l/k"},
      {"empty time reads as -1", "1:a 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_READ, -1, nullptr},
      {"field of 1023 bytes", "1023:" + std::string(1023, 'n') + " 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_READ, -1,
       nullptr},
      {"empty name", "0: 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"empty oid", "1:a 0: 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"kind not a number", "1:a 1:x 1:z 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"field over 1023 bytes", "1024:" + long_name + " 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"negative length", "-1:a 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"huge length", "99999999999999999999:a 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"length beyond the line", "5:a\nb 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"no colon", "1 a 1:x 1:0 0: 0: 0: \n", DDIFF_ENTRY_ERROR, 0, nullptr},
      {"cut inside a field", "1:a 1:x 1:0 0: 9:12", DDIFF_ENTRY_END, 0, nullptr},
      {"nothing more", "\n  \n", DDIFF_ENTRY_END, 0, nullptr},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed valid header lets each open succeed, so the entry line alone decides the status.
    std::string path = dir.write("e", "DDIFF_Format: 1\n1:h \n" + c.line);
    CapturedMessages captured;
    char* header = nullptr;
    ddiff_listing* listing = nullptr;
    ASSERT_EQ(ddiff_open(path.c_str(), area, 0, &header, &listing), 0);
    int status = -1;
    ddiff_entry* entry = ddiff_read_entry(listing, area, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == DDIFF_ENTRY_READ) {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->time, c.time);
      if (c.slink == nullptr) {
        EXPECT_EQ(entry->slink, nullptr);
      } else {
        EXPECT_STREQ(entry->slink, c.slink);
      }
      // Holds also for the cases whose user field is empty.
      EXPECT_NE(entry->user, nullptr);
      EXPECT_TRUE(captured.messages.empty());
    } else {
      EXPECT_EQ(entry, nullptr);
      std::vector<Message> want;
      // An end, even one inside a field, must pass without a message.
      if (c.status == DDIFF_ENTRY_ERROR)
        want.push_back(expected(6, ddiff_catalogue, DDIFF_MSG_CANNOT_READ_FIELD));
      EXPECT_EQ(captured.messages, want);
    }
    ddiff_close(listing);
  }
}

}  // namespace
