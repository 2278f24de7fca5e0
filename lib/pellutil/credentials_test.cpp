/*
 * Checks the binary credential file from both sides: files written and read back, and files built
 * byte by byte, so that the layout itself is pinned and not just the agreement of writer and
 * reader. Damaged and unopenable files must raise the right message, and damaged ones must leave
 * the object alone. Membership and the group list are tested in memory. The helpers id() and
 * record() build the values, and tests that create files do so in a ScratchDir.
 */
#include "lib/pellutil/credentials.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <string>

#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::Credentials;
using Kesh::Identity;

using kesh_test::utf8;

// The length is taken from the string, so embedded zero bytes count as data.
Identity id(Identity::type_t type, std::string bytes) {
  return Identity(std::int16_t(bytes.size()), type, bytes.data());
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// A text record as read_string expects it: "first" gives 05 00 and then the five letters.
std::string record(const std::string& bytes) {
  std::string r;
  r += char(bytes.size() & 0xff);
  r += char(bytes.size() >> 8);
  return r + bytes;
}

TEST(Credentials, FileRoundTripsIdentitiesAndGroups) {
  kesh_test::ScratchDir scratch;
  const std::string path = scratch.path() + "/creds";
  Credentials written;
  written.user = id(1, "usr");
  written.primary_group = id(2, "grp");
  written.groups.push_back(id(2, "g01"));
  written.groups.push_back(id(2, "g02"));
  // write_to_file leaves the texts out, so this must not show in the size below.
  written.text[0] = L"kept apart";
  written.write_to_file(path);
  // Two bytes of group count, then four records of two length bytes, a type byte and three data
  // bytes: 26.
  EXPECT_EQ(file_size(path), 2 + 4 * (3 + 3));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner may read credentials";

  Credentials read;
  read.text[0] = L"before";
  read.read_from_file(path, false);
  EXPECT_EQ(read.user, written.user);
  EXPECT_EQ(read.primary_group, written.primary_group);
  EXPECT_EQ(read.groups, written.groups);
  EXPECT_EQ(utf8(read.text[0]), "before") << "texts are read only when asked for";
}

TEST(Credentials, NobodyIsWrittenAsLengthAndTypeZero) {
  kesh_test::ScratchDir scratch;
  Credentials empty;
  empty.write_to_file(scratch.path() + "/c");
  // Two bytes of count 0 and two empty records of three bytes each.
  EXPECT_EQ(scratch.read("c"), std::string("\0\0\0\0\0\0\0\0", 8));
  Credentials read;
  // Set beforehand so that the check shows the read replacing it.
  read.user = id(3, "x");
  read.read_from_file(scratch.path() + "/c", false);
  EXPECT_TRUE(read.user.is_nobody());
  EXPECT_EQ(read.groups.size(), 0u);
}

TEST(Credentials, TextsComeFirstThirdSecond) {
  kesh_test::ScratchDir scratch;
  const std::string path = scratch.path() + "/with_texts";
  // One group; the user (length 1, type 1, "u"), the primary group (length 0, type 2), the group (length 2,
  // type 3, "xy"), then the three texts.
  std::string bytes = std::string("\x01\x00", 2) + std::string("\x01\x00\x01u", 4) +
                      std::string("\x00\x00\x02", 3) + std::string("\x02\x00\x03xy", 5);
  // The third text holds a two-byte UTF-8 character, so its count is 8 bytes for 7 characters.
  bytes += record("first") + record("third \xc3\xa9") + record("second");
  std::ofstream(path, std::ios::binary) << bytes;
  Credentials read;
  read.read_from_file(path, true);
  EXPECT_EQ(read.user, id(1, "u"));
  EXPECT_EQ(read.primary_group, id(2, ""));
  ASSERT_EQ(read.groups.size(), 1u);
  EXPECT_EQ(read.groups[0], id(3, "xy"));
  EXPECT_EQ(utf8(read.text[0]), "first");
  EXPECT_EQ(utf8(read.text[1]), "second");
  EXPECT_EQ(utf8(read.text[2]), "third \xc3\xa9");
}

TEST(Credentials, LongIdentityRecordsAreReadWhole) {
  kesh_test::ScratchDir scratch;
  const std::string path = scratch.path() + "/long";
  std::string user(200, 'u');
  // c8 00 is 200, low byte first; 05 is the type, and the last three bytes are an empty primary
  // group.
  std::ofstream(path, std::ios::binary)
      << std::string("\0\0", 2) << std::string("\xc8\x00\x05", 3) << user << std::string("\x00\x00\x00", 3);
  Credentials read;
  read.read_from_file(path, false);
  EXPECT_EQ(read.user.length(), 200);
  EXPECT_EQ(read.user, id(5, user));
}

struct BadFile {
  const char* name;
  std::string bytes;
  const char* message_start;
};

TEST(Credentials, DamagedFilesAreRefusedAndChangeNothing) {
  // The files break off or fail at different steps. The third promises five data bytes and has
  // one; the fourth gives length 00 80, that is 32768; the fifth counts one group but ends after
  // the primary group; the last is whole except for the texts.
  const BadFile cases[] = {
      {"empty file", std::string(), "TXLSV0666E"},
      {"count without identities", std::string("\x01\x00", 2), "TXLSV0666E"},
      {"identity shorter than its length", std::string("\x00\x00\x05\x00\x01\x61", 6), "TXLSV0666E"},
      {"identity longer than 32767 bytes", std::string("\x00\x00\x00\x80\x01", 5), "TXLSV0666E"},
      {"one group fewer than counted", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8), "TXLSV0666E"},
      {"texts missing", std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8), "TXLSV0666E"},
  };
  kesh_test::ScratchDir scratch;
  int n = 0;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.path() + "/bad" + std::to_string(n++);
    std::ofstream(path, std::ios::binary) << c.bytes;
    Credentials read;
    read.user = id(9, "keep");
    read.groups.push_back(id(9, "g"));
    try {
      // Texts are asked for because the last case is readable without them.
      read.read_from_file(path, true);
      ADD_FAILURE() << "read";
    } catch (const Kesh::TAVException& e) {
      std::string message = utf8(e.msg());
      EXPECT_EQ(message.substr(0, 10), c.message_start) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
    }
    EXPECT_EQ(read.user, id(9, "keep"));
    EXPECT_EQ(read.groups.size(), 1u);
  }
}

TEST(Credentials, UnopenableFilesAreRefused) {
  Credentials c;
  try {
    c.read_from_file("/no/such/dir/creds", false);
    ADD_FAILURE();
  } catch (const Kesh::TAVException& e) {
    EXPECT_EQ(utf8(e.msg()),
              "TXLSV0665E Unable to open file '/no/such/dir/creds': No such file or directory.");
  }
  try {
    c.write_to_file("/no/such/dir/creds");
    ADD_FAILURE();
  } catch (const Kesh::TAVException& e) {
    EXPECT_EQ(utf8(e.msg()).substr(0, 10), "TXLSV0665E");
  }
}

TEST(Credentials, GroupMembershipIgnoresTheUser) {
  Credentials c;
  c.user = id(1, "me");
  c.primary_group = id(2, "staff");
  c.groups.push_back(id(2, "dev"));
  c.groups.push_back(id(2, "ops"));
  // The type is part of the comparison: "ops" of type 3 is no member although "ops" of type 2 is.
  const struct {
    Identity who;
    bool member;
  } cases[] = {{id(1, "me"), false},
               {id(2, "staff"), true},
               {id(2, "ops"), true},
               {id(3, "ops"), false},
               {Identity(), false}};
  for (const auto& k : cases) EXPECT_EQ(c.in_group_list(k.who), k.member) << k.who.str();
  // Once in the list, the same identity counts, even though it is also the user.
  c.groups.push_back(id(1, "me"));
  EXPECT_TRUE(c.in_group_list(id(1, "me")));
}

TEST(Credentials, GroupListsCompareElementWise) {
  Credentials::group_list_t a, b;
  a.push_back(id(1, "x"));
  b.push_back(id(1, "x"));
  EXPECT_EQ(a, b);
  b[0] = id(1, "y");
  EXPECT_NE(a, b);
  // The copy has its own elements, so growing it does not touch a.
  Credentials::group_list_t copy = a;
  copy.push_back(id(1, "z"));
  EXPECT_EQ(a.size(), 1u);
  copy.clear();
  EXPECT_EQ(copy.size(), 0u);
}

}  // namespace
