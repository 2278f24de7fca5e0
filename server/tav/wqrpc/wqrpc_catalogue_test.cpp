// The program catalogue: which entries hold texts, and the texts the login and failure reports rely on.
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Compares the non-null indexes with a hand-kept list. Filling or clearing an entry means changing
// the list, in ascending order, and the count below it.
TEST(WqRpcCatalogue, HoldsExactlyTheEntriesTheProgramRaises) {
  const std::vector<int> filled = {1,  2,  3,  22, 23, 24, 25, 26, 27, 28, 29, 31,  32,  37,  38,  39, 40,
                                   41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,  53,  54,  55,  56, 57,
                                   58, 59, 60, 61, 62, 63, 65, 67, 69, 70, 71, 73,  75,  76,  77,  78, 79,
                                   80, 82, 87, 89, 90, 92, 93, 94, 95, 96, 97, 101, 102, 103, 104, 105};
  // Checks the list itself first and stops on a miscount, so a slip in the list is not taken for
  // one in the catalogue.
  ASSERT_EQ(filled.size(), 67u);
  EXPECT_STREQ(WqRpc::wqrpc_catalogue[0], "wqrpc 105");
  std::vector<int> found;
  for (int i = 1; i <= WqRpc::wqrpc_catalogue_count; ++i) {
    // Null entries must be passed over before strncmp, which needs a real string.
    if (WqRpc::wqrpc_catalogue[i] == nullptr) continue;
    found.push_back(i);
    EXPECT_EQ(std::strncmp(WqRpc::wqrpc_catalogue[i], "TXLSV", 5), 0) << i;
  }
  EXPECT_EQ(found, filled);
}

// Up to entry 67 the identifiers run in step with the indexes (entry n is TXLSV0<582 + n>), so a text filed
// under the wrong index shows.
TEST(WqRpcCatalogue, EarlyIdentifiersFollowTheirIndexes) {
  // The loop ends at 67 because the step breaks after it: entry 67 is TXLSV0649E (582 + 67), but
  // entry 69 is TXLSV0833E, not 0651.
  for (int i = 1; i <= 67; ++i) {
    const char* text = WqRpc::wqrpc_catalogue[i];
    if (text == nullptr) continue;
    char expected[32];
    // The number is padded to four digits, so entry 1 gives "TXLSV0583E ". The comparison covers
    // these 11 characters, including the blank before the message text.
    std::snprintf(expected, sizeof expected, "TXLSV%04dE ", 582 + i);
    EXPECT_EQ(std::strncmp(text, expected, std::strlen(expected)), 0) << i << ": " << text;
  }
}

// Compares whole texts, placeholders and line breaks included, since a lost %s would drop the
// argument from the report. Entries above 67, such as 73, 92, 97 and 105, are outside the
// identifier check above, so here their wording is tied to their index.
TEST(WqRpcCatalogue, TextsByIndex) {
  struct Case {
    int index;
    const char* text;
  };
  const Case cases[] = {
      {WqRpc::MSG_LOGIN_FAILED, "TXLSV0585E Attempted login failed: %s"},
      {WqRpc::MSG_RELOGIN_DISALLOWED,
       "TXLSV0642E Attempted re-login disallowed. If debugging, start wqrpc with -debug flag."},
      {WqRpc::MSG_FAILURE, "TXLSV0841E '%s'"},
      {32, "TXLSV0614E PROPPATCH failed:\n%s"},
      {WqRpc::MSG_TMPDIR_NOT_WRITABLE,
       "TXLSV0958E TMPDIR '%s' does not exist or is not writeable by this user."},
      {92,
       "TXLSV0888E Unable to find required message element (%s) in interaction request or response message\n "
       "'%s'."},
      {105, "TXLSV1084E Creating a OXA activity in a ZR-enabled project is an illegal operation."},
      {52, "TXLSV0634E Remove label failed: '%s'"},
      {59, "TXLSV0641E Remove label failed, missing view tag name."},
  };
  for (const Case& c : cases) EXPECT_STREQ(WqRpc::wqrpc_catalogue[c.index], c.text) << c.index;
}

}  // namespace
