/*
 * Runs a table of entry lists through oplog_range_of and checks either the pair of serial numbers
 * that comes back or the exception that is raised. A good row compares both ends of the range; a
 * bad row compares the reason code and the start of the message.
 */
#include "server/tav/zrrpc/query/oplog_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

TEST(OplogRange, APairOfNumbersIsARangeAndAnythingElseAnInternalError) {
  struct Case {
    const char* what;
    std::vector<std::u16string> entries;
    bool ok;
    unsigned first;
    unsigned last;
  } cases[] = {
      {"two numbers", {u"1", u"3"}, true, 1, 3},
      {"an empty log", {u"0", u"0"}, true, 0, 0},
      {"entries after the pair are not read", {u"4", u"9", u"junk"}, true, 4, 9},
      {"the largest serial number", {u"0", u"4294967295"}, true, 0, 4294967295u},
      {"no entry", {}, false, 0, 0},
      {"one entry", {u"7"}, false, 0, 0},
      {"a word", {u"one", u"3"}, false, 0, 0},
      {"digits and more", {u"1", u"3x"}, false, 0, 0},
      {"a sign", {u"-1", u"3"}, false, 0, 0},
      {"an empty text", {u"1", u""}, false, 0, 0},
      {"beyond 32 bits", {u"1", u"4294967296"}, false, 0, 0},
  };
  for (const Case& c : cases) {
    try {
      const ZrRpc::OplogRange range = ZrRpc::oplog_range_of(c.entries);
      // A call that returns for a row marked false fails here, and one that raises for a row
      // marked true fails in the handler.
      EXPECT_TRUE(c.ok) << c.what;
      EXPECT_EQ(range.first, c.first) << c.what;
      EXPECT_EQ(range.last, c.last) << c.what;
    } catch (const Kesh::TAVException& e) {
      EXPECT_FALSE(c.ok) << c.what;
      EXPECT_EQ(e.tav_reason_code(), 40) << c.what;
      EXPECT_EQ(ZrRpc::utf8_text(e.msg()).rfind("TXLSV0769E", 0), 0u) << c.what;
    }
  }
}

}  // namespace
