// Declared SQL's rows through execute_query as a client pages them, through the real program on both back
// ends: large rows come whole and in order however the server cuts its runs of rows, a row larger than a
// declared row may hold is refused naming the bound, and on a database server the last page within
// ZRSTORE_DECLARED_SQL_MAX_ROWS is given whole, the page after it refused.
#include "server/tav/zrrpc/query/query_page_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zrrpc_test::Page;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;

constexpr uint32_t kProcExecuteQuery = 7;

// A declared statement over the Defects of the sample.
std::string declared_request(const std::string& sql) {
  return zrrpc_test::declared_query_request("SAMPL/DEFCT", "Defect", sql);
}

// `rows` rows numbered from 1, each with a text of `length` characters (a power of two times ten).
std::string rows_of(int rows, long length) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i &lt; " +
         std::to_string(rows) +
         "), s(t) AS (SELECT CAST('0123456789' AS TEXT) UNION ALL SELECT t || t FROM s WHERE length(t) "
         "&lt; " +
         std::to_string(length) +
         ") SELECT n.i, (SELECT t FROM s ORDER BY length(t) DESC LIMIT 1) AS t FROM n "
         "ORDER BY n.i";
}

class DeclaredPagesOverTheWire : public ::testing::Test {
 protected:
  // The pages of the statement, `size` rows a call, until the one that ends it or fails.
  std::vector<Page> pages(zrrpc_test::SampleServerProcess& server, const std::string& sql, int size) {
    std::vector<Page> all;
    if (!connection_.connect_to("127.0.0.1", server.port())) return all;
    const std::string session =
        zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL/DEFCT", "admin", "sample-admin"});
    std::string arguments = zrrpc_test::first_query_call(session, size, declared_request(sql));
    for (;;) {
      RpcReply reply;
      if (!connection_.call(++xid_, kProcExecuteQuery, arguments, reply)) break;
      all.push_back(zrrpc_test::read_page(reply.results));
      const Page& page = all.back();
      // A page that ends the query carries a null handle (4 bytes) instead of an item's 16.
      if (page.error || page.handle.size() != 16) break;
      arguments = zrrpc_test::next_query_call(session, size, page.handle);
    }
    return all;
  }

  RpcConnection connection_;
  uint32_t xid_ = 0;
};

TEST_F(DeclaredPagesOverTheWire, LargeRowsComeWholeAndInOrderAndARowPastTheBoundIsRefused) {
  zrrpc_test::SampleServerProcess server;
  ASSERT_TRUE(server.started()) << server.standard_error();
  // 40 rows of 327,680 characters, 25 a call: each call's rows take several of the server's runs.
  const std::vector<Page> read = pages(server, rows_of(40, 300000), 25);
  ASSERT_EQ(read.size(), 2u);
  int number = 0;
  for (const Page& page : read) {
    ASSERT_FALSE(page.error) << page.failure.message;
    for (const zrrpc_test::Row& row : page.rows) {
      ++number;
      EXPECT_EQ(row.number, number);
      const size_t bar = row.values.find('|');
      ASSERT_NE(bar, std::string::npos);
      EXPECT_EQ(row.values.substr(row.values.find(':') + 1, bar - row.values.find(':') - 1),
                std::to_string(number));
      const std::string text = row.values.substr(bar + 1);  // "<type>:<the text>"
      EXPECT_EQ(text.size() - text.find(':') - 1, 327680u) << number;
    }
  }
  EXPECT_EQ(number, 40);

  const std::vector<Page> refused = pages(server, rows_of(1, 4000000), 10);
  ASSERT_EQ(refused.size(), 1u);
  ASSERT_TRUE(refused[0].error);
  EXPECT_NE(refused[0].failure.message.find("a row of its result holds more than 4194304 bytes, the most a "
                                            "declared row may hold"),
            std::string::npos)
      << refused[0].failure.message;
}

TEST_F(DeclaredPagesOverTheWire, OnADatabaseServerTheLastPageWithinTheRowBoundIsGivenWhole) {
  if (!zrstore::TestHome::on_postgres()) GTEST_SKIP() << "rows kept on the server";
  zrrpc_test::SampleServerProcess server({"ZRSTORE_DECLARED_SQL_MAX_ROWS=2500"});
  ASSERT_TRUE(server.started()) << server.standard_error();
  const std::vector<Page> read = pages(server, "SELECT g FROM generate_series(1, 3000) g", 500);
  ASSERT_EQ(read.size(), 6u);
  for (size_t p = 0; p < 5; ++p) {
    ASSERT_FALSE(read[p].error) << p << ": " << read[p].failure.message;
    ASSERT_EQ(read[p].rows.size(), 500u) << p;
    EXPECT_EQ(read[p].rows.back().number, static_cast<int32_t>(500 * (p + 1)));
  }
  ASSERT_TRUE(read[5].error);
  EXPECT_NE(
      read[5].failure.message.find("its result holds more than 2500 rows, the most a declared statement "
                                   "keeps (ZRSTORE_DECLARED_SQL_MAX_ROWS)"),
      std::string::npos)
      << read[5].failure.message;
}

}  // namespace
