/*
 * Checks the table of messages as data: the form of each identifier, the order of the numbers, the
 * kinds of placeholder, and the texts that UMessage makes from the entries. Loops run from 1 to
 * zrrpc_catalogue_count because entry 0 is the header. Code addresses entries by index, so an
 * entry inserted or moved shows up here as a wrong number, severity or placeholder.
 */
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/umessage.h"

namespace {

using ZrRpc::zrrpc_catalogue;

// Reads at most four digits, so "TXLSV0748E" gives 748. An entry that does not fit the pattern
// gives -1.
int message_number(int index) {
  int number = -1;
  sscanf(zrrpc_catalogue[index], "TXLSV%4d", &number);
  return number;
}

TEST(ZrrpcCatalogue, HeaderCountAndIdentifiers) {
  EXPECT_STREQ(zrrpc_catalogue[0], "zrrpc 164");
  for (int index = 1; index <= ZrRpc::zrrpc_catalogue_count; ++index) {
    const char* text = zrrpc_catalogue[index];
    ASSERT_NE(text, nullptr) << index;
    // The identifier takes ten characters and the space one, so more than 11 means that some text
    // follows.
    ASSERT_GT(strlen(text), 11u) << index;
    EXPECT_EQ(std::string(text, 5), "TXLSV") << index;
    for (int d = 5; d < 9; ++d) {
      EXPECT_TRUE(text[d] >= '0' && text[d] <= '9') << index;
    }
    char severity = (index == 129 || index == 153) ? 'I' : 'E';
    EXPECT_EQ(text[9], severity) << index;
    EXPECT_EQ(text[10], ' ') << index;
    for (const char* p = text; *p != '\0'; ++p) {
      // Plain ASCII means that the bytes are valid UTF-8 as they stand.
      EXPECT_LT(static_cast<unsigned char>(*p), 0x80) << index;
    }
  }
}

TEST(ZrrpcCatalogue, NumbersRiseExceptWhereTheTableSaysOtherwise) {
  // In this run the number follows from the index: entry 1 is 705, entry 44 is 748 and entry 108
  // is 812.
  for (int index = 1; index <= 108; ++index) {
    EXPECT_EQ(message_number(index), 704 + index) << index;
  }
  EXPECT_EQ(message_number(121), 915);
  EXPECT_EQ(message_number(141), 985);
  EXPECT_EQ(message_number(164), 1099);
  // The numbers fall back only after 121 (TXLSV0915E), 128 (TXLSV0911E before the I entry TXLSV0904I) and
  // 141 (TXLSV0985E); nothing may compute an index from a number.
  for (int index = 2; index <= ZrRpc::zrrpc_catalogue_count; ++index) {
    bool falls = index == 122 || index == 129 || index == 142;
    // Compares both ways: a fall at an unlisted index fails, and so does a rise at a listed one.
    // Equal numbers do not count as a fall, hence the separate check below.
    EXPECT_EQ(message_number(index) < message_number(index - 1), falls) << index;
    EXPECT_NE(message_number(index), message_number(index - 1)) << index;
  }
}

TEST(ZrrpcCatalogue, PlaceholdersAreTextsExceptTheKnownIntegers) {
  for (int index = 1; index <= ZrRpc::zrrpc_catalogue_count; ++index) {
    std::string kinds;
    // Collects the character after each '%' and resumes behind it. Only bare conversions pass:
    // "%5d" would yield '5' and "%%" would yield '%', neither of which is expected.
    for (const char* p = strchr(zrrpc_catalogue[index], '%'); p != nullptr; p = strchr(p + 2, '%')) {
      kinds += p[1];
    }
    std::string expected;
    switch (index) {
      case 18: expected = "ds"; break;
      case 26: expected = "d"; break;
      case 27:
      case 136:
      case 156: expected = "dd"; break;
      // As many 's' as were found, so for these entries the kind is checked but not the number of
      // placeholders.
      default: expected = std::string(kinds.size(), 's');
    }
    EXPECT_EQ(kinds, expected) << index;
  }
}

TEST(ZrrpcCatalogue, EntriesFormatWithTheirIdentifiers) {
  for (int index = 1; index <= ZrRpc::zrrpc_catalogue_count; ++index) {
    // One value of the right kind for each placeholder of the entry.
    std::vector<Kesh::UMessage::Arg> args(10);
    size_t used = 0;
    for (const char* p = strchr(zrrpc_catalogue[index], '%'); p != nullptr; p = strchr(p + 2, '%')) {
      args[used++] = p[1] == 'd' ? Kesh::UMessage::Arg(7) : Kesh::UMessage::Arg("v");
    }
    Kesh::UMessage message(zrrpc_catalogue, index, args[0], args[1], args[2], args[3], args[4], args[5],
                           args[6], args[7], args[8], args[9]);
    std::string text = ZrRpc::utf8_text(message.message_string(nullptr));
    // The first ten characters are the identifier, which formatting must leave unchanged.
    EXPECT_EQ(text.substr(0, 10), std::string(zrrpc_catalogue[index], 10)) << index;
  }
  struct Case {
    int index;
    Kesh::UMessage::Arg first;
    Kesh::UMessage::Arg second;
    const char* text;
  };
  // Full texts for chosen entries: a line break inside the text, two integers, an integer followed
  // by a text, a bare "%s", and an entry without placeholders.
  const Case cases[] = {
      {43, Kesh::UMessage::Arg("the cause"), Kesh::UMessage::Arg::nil,
       "TXLSV0747E PROPPATCH failed:\nthe cause"},
      {27, Kesh::UMessage::Arg(2), Kesh::UMessage::Arg(1),
       "TXLSV0731E Query required 2 parameter(s), 1 supplied"},
      {18, Kesh::UMessage::Arg(3), Kesh::UMessage::Arg("between"),
       "TXLSV0722E Supplied number of values, 3, is incorrect for operator between"},
      {159, Kesh::UMessage::Arg("just this"), Kesh::UMessage::Arg::nil, "TXLSV1093E just this"},
      {121, Kesh::UMessage::Arg::nil, Kesh::UMessage::Arg::nil, "TXLSV0915E Illegal initial serial number."},
      {141, Kesh::UMessage::Arg("x"), Kesh::UMessage::Arg::nil, "TXLSV0985E Failed to find the record: x"},
  };
  for (const Case& c : cases) {
    Kesh::UMessage message(zrrpc_catalogue, c.index, c.first, c.second);
    EXPECT_EQ(ZrRpc::utf8_text(message.message_string(nullptr)), c.text) << c.index;
  }
}

}  // namespace
