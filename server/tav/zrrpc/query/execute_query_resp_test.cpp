// ExecuteQueryResp in process, as the dispatcher decodes a request and encodes its reply, over a generated
// user database: the statements of the store a call of execute_query costs.
#include "server/tav/zrrpc/query/execute_query_resp.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"

namespace {

// Counts the store statements that a call of execute_query makes, by decoding the arguments and
// encoding the reply in this process instead of over a connection. The suite builds one
// installation, logs one session on and registers it, and both tests name that session by its
// handle bytes. A call goes from encoded arguments through ExecuteQueryArgs and ExecuteQueryResp
// to a decoded page, with the statement counter read on either side of the encoding. The second
// test adds records of a type the first one does not query, so the two can run in either order.
constexpr int kEntries = 330;
constexpr int kPage = 100;
const char kRepository[] = "QS/ROWS";

class ExecuteQueryInProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string entries;
    // 131 and 330 share no factor, so the 330 headlines are distinct and a sort by Headline has no
    // ties: i = 0, 1, 2, 3 give Entry 0, 131, 262, 63. The day is one digit after a fixed "0",
    // which holds because 1 + i % 9 stays within 1 to 9.
    for (int i = 0; i < kEntries; ++i) {
      entries += "<record type=\"Entry\" state=\"New\"><value field=\"Headline\">Entry " +
                 std::to_string((i * 131) % kEntries) + "</value><value field=\"When\">2024-02-0" +
                 std::to_string(1 + i % 9) + " 10:00:00</value></record>";
    }
    home_ = new zrstore::TestHome();
    home_->build(
        "<installation><dbset name=\"QS\"><userdb name=\"ROWS\"><record-type name=\"Entry\" "
        "kind=\"stateful\"><state name=\"New\"/><field name=\"Headline\" type=\"short-string\"/><field "
        "name=\"When\" type=\"date-time\"/><action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>"
        "<record-type name=\"Bulk\" kind=\"stateful\"><state name=\"New\"/><field name=\"Headline\" "
        "type=\"short-string\"/><action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>"
        "<record-family name=\"Entries\"><member record-type=\"Entry\"/></record-family>" +
        entries +
        "</userdb><user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/></dbset>"
        "</installation>");
    ZRSmartPtr<ZRSession> session = ZRSession::Build();
    session->WebUserLogon(u"tess", u"pw-tess", u"h", u"h", u"ROWS", u"QS");
    login_ = new std::shared_ptr<ZrRpc::LoginSession>(
        std::make_shared<ZrRpc::LoginSession>(session, ZrRpc::utext(kRepository), Kesh::UString()));
    // The requests carry the session as bare handle bytes, so it has to be registered before the
    // first call can name it.
    ZrRpc::add_pointer_entry(*login_);
  }
  static void TearDownTestSuite() {
    // The entry is removed while the session still exists, because its oid is read from it. The
    // session goes before the home, whose database it is logged on to.
    ZrRpc::remove_pointer_entry((*login_)->oid());
    delete login_;
    login_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  // The 16 bytes of a handle of an item.
  static std::string handle_bytes(const ZrRpc::StateItemPtr& item) {
    // The oid is held in a local because bits() is bound by reference and its bytes are read in
    // the next statement.
    const Kesh::Oid oid = item->oid();
    const auto& bits = oid.bits();
    return std::string(reinterpret_cast<const char*>(&bits), sizeof bits);
  }

  // One call in process; `statements` receives the statements it made on the user database. Inside a change
  // the store reads on its writer connection, whose statements the test counts.
  static zrrpc_test::Page call(const std::string& arguments, unsigned long long& statements) {
    // The arguments are decoded before counting starts. args is declared before the reply, which
    // keeps a pointer to it, and so is destroyed after it.
    ZrRpc::ExecuteQueryArgs args;
    EXPECT_TRUE(zrrpc_test::decode_with(arguments, [&](XDR* xdrs) { return args.xdr(xdrs); }));
    zrstore::StoreDb& writer =
        zrstore::logged_on_state((*login_)->ad_session()).userdb->connections().writer();
    ZrRpc::ExecuteQueryResp reply(&args);
    bool ok = false;
    std::string bytes;
    {
      zrstore::StoreGuard change;
      // The counter is read after the guard is taken and again before it is released, so the
      // difference covers the encoding alone. Parsing, executing and fetching the rows happen
      // within that encoding.
      const unsigned long long before = writer.statements();
      bytes = zrrpc_test::encode_object(reply, &ok, 1 << 22);
      statements = writer.statements() - before;
    }
    EXPECT_TRUE(ok);
    return zrrpc_test::read_page(bytes);
  }

  static inline zrstore::TestHome* home_ = nullptr;
  static inline std::shared_ptr<ZrRpc::LoginSession>* login_ = nullptr;
};

// Every call after the first reads its 100 rows in one statement, whatever its columns: a date-time, the
// record's dbid, a family's rows, each sorted by a text; the first call adds the query's order.
TEST_F(ExecuteQueryInProcess, ACallsStatementsDoNotFollowItsColumns) {
  struct Case {
    const char* what;
    std::string type;
    std::vector<std::string> columns;
  };
  // The columns vary while the expected statement counts stay the same, so a lookup made per row
  // or per column would show as a count above the limit. The family case names its columns by the
  // fields of its member Entry.
  const Case cases[] = {
      {"texts", "Entry", {"id", "Headline"}},
      {"a date-time", "Entry", {"id", "Headline", "When"}},
      {"the dbid", "Entry", {"dbid", "Headline"}},
      {"a family's rows", "Entries", {"id", "Headline"}},
  };
  const std::string session = handle_bytes(*login_);
  const std::string sorted = "<CTG:sort-info><CTG:sort-index>1</CTG:sort-index></CTG:sort-info>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string columns;
    for (const std::string& column : c.columns)
      columns += zrrpc_test::query_column(kRepository, "Entry", column, column == "Headline" ? sorted : "");
    unsigned long long statements = 0;
    zrrpc_test::Page page = call(
        zrrpc_test::first_query_call(session, kPage, zrrpc_test::query_request(kRepository, c.type, columns)),
        statements);
    ASSERT_FALSE(page.error) << page.failure.message;
    EXPECT_LE(statements, 3u) << "the first call";
    std::vector<int32_t> numbers;
    for (const zrrpc_test::Row& row : page.rows) numbers.push_back(row.number);
    // 330 rows in pages of 100 take four calls, with 100, 100, 100 and 30 rows. A 16-byte handle
    // means that rows remain; the row count in the condition ends the loop even if a handle kept
    // coming back.
    while (page.handle.size() == 16 && numbers.size() < kEntries) {
      page = call(zrrpc_test::next_query_call(session, kPage, page.handle), statements);
      ASSERT_FALSE(page.error) << page.failure.message;
      EXPECT_EQ(statements, 1u) << "the call from row " << numbers.size() + 1;
      for (const zrrpc_test::Row& row : page.rows) numbers.push_back(row.number);
    }
    EXPECT_EQ(page.handle, std::string(4, '\0'));
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kEntries));
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int32_t>(i + 1));
  }
}

// A call of more rows than the server reads at once (10,000) gives every row once, in order, numbered on,
// and ends with the null handle: its later runs are read as it is written, ten pages' statements each.
TEST_F(ExecuteQueryInProcess, ACallLongerThanARunGivesEveryRowOnce) {
  // Fifty rows more than the 10,000 read at once, so the call has to go on to a second run.
  constexpr int kBulk = 10050;
  {
    std::unique_ptr<zrstore::StoreDb> db = home_->connect_userdb("ROWS");
    zrstore::StoreDb::Transaction transaction(*db);
    const long long type = LookupEntityDefOrFamily((*login_)->ad_session(), u"Bulk")->GetDbId();
    const long long headline =
        LookupEntityDefOrFamily((*login_)->ad_session(), u"Bulk")->LookupFieldDef(u"Headline")->GetDbId();
    zrstore::StoreStmt records(
        *db,
        "INSERT INTO entity(entity_def_id, name) WITH RECURSIVE n(i) AS (SELECT CAST(?1 AS "
        "bigint) UNION ALL SELECT i + 1 FROM n WHERE i < ?2) SELECT ?3, 'B' || i FROM n");
    // The recursive query counts from 1 to 10050 and inserts one record for each number, named B1
    // to B10050. This must run before the headlines are inserted, since those are selected from
    // the new records.
    records.bind(1, 1).bind(2, kBulk).bind(3, type).run();
    zrstore::StoreStmt values(
        *db,
        "INSERT INTO field_value(entity_id, field_id, position, value) SELECT e.id, ?1, 0, "
        "'Bulk ' || (e.id * 7919 % ?2) FROM entity e WHERE e.entity_def_id = ?3");
    // 7919 and 10050 share no factor, so two records get the same headline only if their ids
    // differ by a multiple of 10050. The multiplication also keeps the sorted order away from the
    // id order.
    values.bind(1, headline).bind(2, kBulk).bind(3, type).run();
    transaction.commit();
  }
  const std::string columns =
      zrrpc_test::query_column(kRepository, "Bulk", "id") +
      zrrpc_test::query_column(kRepository, "Bulk", "Headline",
                               "<CTG:sort-info><CTG:sort-index>1</CTG:sort-index></CTG:sort-info>");
  unsigned long long statements = 0;
  // The page size of 20000 is above the 10050 rows, so one call must return them all and end the
  // query.
  const zrrpc_test::Page page =
      call(zrrpc_test::first_query_call(handle_bytes(*login_), 20000,
                                        zrrpc_test::query_request(kRepository, "Bulk", columns)),
           statements);
  ASSERT_FALSE(page.error) << page.failure.message;
  EXPECT_EQ(page.handle, std::string(4, '\0'));
  ASSERT_EQ(page.rows.size(), static_cast<size_t>(kBulk));
  std::vector<std::string> names;
  for (size_t i = 0; i < page.rows.size(); ++i) {
    EXPECT_EQ(page.rows[i].number, static_cast<int32_t>(i + 1));
    names.push_back(page.rows[i].record);
  }
  // std::unique finds only neighbouring duplicates, hence the sort. A row handed out twice where
  // two runs meet would show here, even though the row numbers run on correctly.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // The limit is 2 + 10 + 1 = 13 statements, as 10050 / 1000 is an integer division.
  EXPECT_LE(statements, 2u + kBulk / 1000 + 1);
}

}  // namespace
