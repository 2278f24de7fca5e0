// The framework's catalogue as the message layer reads it.
#include "server/tav/tavrpc/tavrpc_catalogue.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <string>

#include "lib/pellutil/umessage.h"

namespace {

TEST(TavrpcCatalogue, HeaderCountAndIdentifiersInOrder) {
  EXPECT_STREQ(TavRpc::tavrpc_catalogue[0], "tavrpc 14");
  int previous = 0;
  // The bound is inclusive because the array has one entry more than the count, entry 0 being the
  // heading.
  for (int i = 1; i <= TavRpc::tavrpc_catalogue_count; ++i) {
    const std::string text = TavRpc::tavrpc_catalogue[i];
    // Stops the test here, as the fixed positions read below need the length: 5 letters, 4 digits,
    // the severity letter, a blank and at least one character of text.
    ASSERT_GE(text.size(), 12u) << i;
    EXPECT_EQ(text.substr(0, 5), "TXLSV") << i;
    const int number = atoi(text.substr(5, 4).c_str());
    // Gaps are allowed, as from 818 to 870, but a repeated or falling number fails.
    EXPECT_GT(number, previous) << i;
    previous = number;
    EXPECT_TRUE(text[9] == 'E' || text[9] == 'I') << i;
    EXPECT_EQ(text[10], ' ') << i;
  }
}

TEST(TavrpcCatalogue, EntriesFormatByIndex) {
  struct Case {
    int index;
    // Null means the entry is formatted without an argument; an empty string is a real argument
    // and leaves "TXLSV0816E " with its trailing blank.
    const char* argument;
    const char* text;
  };
  const Case cases[] = {
      {TavRpc::MSG_ATOMIC_MULTIPLE_PUT, nullptr,
       "TXLSV0813E Cannot do atomic setting of multiple properties."},
      {TavRpc::MSG_INTERNAL_ERROR, "x", "TXLSV0814E Internal error: x"},
      {TavRpc::MSG_INCOMPATIBLE_VALUE, "boolean", "TXLSV0815E Incompatible value type: expected: boolean"},
      {TavRpc::MSG_IMPLEMENTATION_ERROR, "", "TXLSV0816E "},
      {TavRpc::MSG_NOT_FOUND, "view", "TXLSV0817E Not-found error: view"},
      {TavRpc::MSG_VALUE_MARSHALLING, "v", "TXLSV0818E Property value marshalling error: v"},
      {TavRpc::MSG_CHARACTER_ENCODING, "\xc3\xa9",
       "TXLSV0961E One or more characters in the string '\xc3\xa9' is not supported by the server's "
       "operating "
       "system."},
  };
  for (const Case& c : cases) {
    Kesh::UMessage message = c.argument != nullptr
                                 ? Kesh::UMessage(TavRpc::tavrpc_catalogue, c.index,
                                                  Kesh::UMessage::Arg(c.argument), Kesh::UMessage::Arg::nil)
                                 : Kesh::UMessage(TavRpc::tavrpc_catalogue, c.index, Kesh::UMessage::Arg::nil,
                                                  Kesh::UMessage::Arg::nil);
    // Compared as UTF-8, so the two bytes C3 A9 must come back unchanged from the message's own
    // string type.
    EXPECT_EQ(message.message_string().utf8_str().std_str(), c.text) << c.index;
  }
}

}  // namespace
