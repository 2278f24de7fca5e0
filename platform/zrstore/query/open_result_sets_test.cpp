// What an open result set holds of a database server between calls: no transaction, nothing that holds
// VACUUM back, a bounded number of connections for a session's declared statements, and pages read on after
// the server closed a connection. Checked on the tests' cluster; the SQLite run skips them.
#include "platform/zrstore/query/ad_result_set.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zrstore {
namespace {

class OpenResultSets : public SampleInstallationTest {
 protected:
  void SetUp() override {
    if (!session_userdb(session()).db().is_pg()) GTEST_SKIP() << "what a result set holds of a server";
  }

  static AdSessionPtr session() { return session_of(u"admin")->GetReal(); }

  // A query of the defects' ids in id order, or declared SQL when `sql` is not empty.
  static AdResultSetPtr executed(const std::u16string& sql = std::u16string()) {
    AdSessionPtr s = session();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Defect"), 0);
    if (sql.empty()) {
      def->AddFieldAt(1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"id", 0));
    } else {
      def->SetDeclaredSQL(sql);
    }
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    return rs;
  }

  // The first column of every row.
  static std::vector<std::u16string> all_of(AdResultSet& rs) {
    if (rs.MoveNext() != AdResultSet::kOnRow) return {};
    return rest_of(rs);
  }

  // The first column of the current row on, to the end.
  static std::vector<std::u16string> rest_of(AdResultSet& rs) {
    std::vector<std::u16string> values;
    for (int status = AdResultSet::kOnRow; status == AdResultSet::kOnRow; status = rs.MoveNext()) {
      std::u16string value;
      rs.GetColumnValue(1, value);
      values.push_back(value);
    }
    return values;
  }

  // A connection of its own to the user database, made as the store's are.
  static std::unique_ptr<PgDb> probe() {
    return session_userdb(session()).connections().writer().pg()->connect_again();
  }

  // The first column of the first row of a query on the probe.
  static std::string answer(PgDb& db, const char* sql) {
    storecommon::PgStmt s(db, sql);
    return s.step() ? s.utf8(0) : std::string();
  }

  // Other connections to the test's database.
  static int connections(PgDb& db) {
    return std::atoi(answer(db,
                            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                            "backend_type = 'client backend' AND pid <> pg_backend_pid()")
                         .c_str());
  }
};

void keep_notice(void* notices, const PGresult* result) {
  static_cast<std::string*>(notices)->append(PQresultErrorMessage(result));
}

// A query read to its second page and declared SQL read as far, left open: no connection of the database is
// in a transaction, none holds the horizon of VACUUM, and VACUUM removes the rows deleted meanwhile; both
// read on afterwards.
TEST_F(OpenResultSets, AnIdleResultSetHoldsNoTransactionAndLetsVacuumRemoveDeadRows) {
  const std::u16string declared[] = {u"", u"SELECT id FROM Defect ORDER BY dbid"};
  for (const std::u16string& sql : declared) {
    SCOPED_TRACE(sql.empty() ? "a query" : "declared SQL");
    AdResultSetPtr whole = executed(sql);
    const std::vector<std::u16string> expected = all_of(*whole);
    AdResultSetPtr rs = executed(sql);
    std::vector<std::u16string> read;
    // The query in two pages of 3; declared SQL row by row (its rows are not paged).
    AdResultSet::Utf8Rows run;
    for (int page = 0; page < 2; ++page) {
      for (int r = 0; r < 3; ++r) {
        std::u16string value;
        if (!sql.empty()) {
          ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
          rs->GetColumnValue(1, value);
        } else {
          if (r == 0) {
            ASSERT_EQ(rs->ReadRows(true, 3, run), AdResultSet::kOnRow);
          }
          value = from_utf8(std::string(run.columns[static_cast<size_t>(r)].value));
        }
        read.push_back(value);
      }
    }
    std::unique_ptr<PgDb> db = probe();
    EXPECT_EQ(answer(*db,
                     "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                     "pg_backend_pid() AND (state LIKE 'idle in transaction%' OR backend_xmin IS NOT NULL)"),
              "0");
    db->exec_script(
        "CREATE TABLE vacuum_probe (n integer); INSERT INTO vacuum_probe SELECT generate_series(1, 100); "
        "DELETE FROM vacuum_probe");
    std::string notices;
    PQsetNoticeReceiver(db->handle(), keep_notice, &notices);
    PGresult* vacuum = PQexec(db->handle(), "VACUUM (VERBOSE) vacuum_probe");
    EXPECT_EQ(PQresultStatus(vacuum), PGRES_COMMAND_OK) << PQresultErrorMessage(vacuum);
    PQclear(vacuum);
    PQsetNoticeReceiver(db->handle(), nullptr, nullptr);
    EXPECT_NE(notices.find("tuples: 100 removed"), std::string::npos) << notices;
    db->exec_script("DROP TABLE vacuum_probe");
    ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
    const std::vector<std::u16string> rest = rest_of(*rs);
    read.insert(read.end(), rest.begin(), rest.end());
    EXPECT_EQ(read, expected);
  }
}

// Declared statements of one session, many open at once, share at most ZRSTORE_DECLARED_SQL_CONNECTIONS
// connections and each reads its own rows; one more than ZRSTORE_MAX_OPEN_RESULT_SETS is refused with
// 13408; when the last goes, the session holds none.
TEST_F(OpenResultSets, ASessionsDeclaredStatementsShareABoundedNumberOfConnections) {
  setenv("ZRSTORE_DECLARED_SQL_CONNECTIONS", "2", 1);
  setenv("ZRSTORE_MAX_OPEN_RESULT_SETS", "6", 1);
  // The user database's own connections are open before the count.
  AdResultSetPtr warm = executed(u"SELECT id FROM Defect");
  all_of(*warm);
  warm.reset();
  const std::vector<std::u16string> ids = all_of(*executed(u"SELECT id FROM Defect ORDER BY dbid"));
  ASSERT_EQ(ids.size(), 25u);
  std::unique_ptr<PgDb> db = probe();
  const int before = connections(*db);
  std::vector<AdResultSetPtr> open;
  for (int i = 0; i < 6; ++i) {
    open.push_back(
        executed(u"SELECT id FROM Defect ORDER BY dbid LIMIT 25 OFFSET " + storecommon::decimal(i)));
    ASSERT_EQ(open.back()->MoveNext(), AdResultSet::kOnRow);
  }
  EXPECT_LE(connections(*db) - before, 2);
  try {
    executed(u"SELECT 1");
    ADD_FAILURE() << "a seventh result set ran";
  } catch (const PaMsgException& e) {
    ASSERT_NE(e.GetExcpMsg().First(), nullptr);
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kInvalidArgument);
  }
  // Each from its first row, where it is: statement i leaves the first i records out.
  for (size_t i = 0; i < open.size(); ++i)
    EXPECT_EQ(rest_of(*open[i]), std::vector<std::u16string>(ids.begin() + static_cast<long>(i), ids.end()));
  open.clear();
  EXPECT_EQ(logged_on_state(session()).declared_sql_connections->size(), 0u);
  unsetenv("ZRSTORE_MAX_OPEN_RESULT_SETS");
  unsetenv("ZRSTORE_DECLARED_SQL_CONNECTIONS");
}

// The server closes every connection of the database between two pages: a query reads its next page on a
// new connection and gives the rows it would have given; declared SQL, whose rows lived on the lost
// connection, reads on only if it had them already, else fails as a store failure, and the session's next
// declared statement runs on a new connection.
TEST_F(OpenResultSets, ANextPageAfterTheServerClosedTheConnectionsIsReadOrFailsClearly) {
  setenv("ZRSTORE_DECLARED_SQL_CONNECTIONS", "1", 1);
  const std::vector<std::u16string> expected = all_of(*executed());
  AdResultSetPtr rs = executed();
  AdResultSet::Utf8Rows first;
  ASSERT_EQ(rs->ReadRows(true, 1, first), AdResultSet::kOnRow);
  // More rows than the first batch of a cursor.
  AdResultSetPtr pairs = executed(u"SELECT a.id FROM Defect a, Defect b, Defect c");
  ASSERT_EQ(pairs->MoveNext(), AdResultSet::kOnRow);
  std::unique_ptr<PgDb> db = probe();
  db->exec_script(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
      "pid <> pg_backend_pid()");
  // The call that meets the closed connection may fail as a store failure; the result set stays where it
  // was, and the next call reads the page on a new connection.
  int status = AdResultSet::kNoRow;
  try {
    status = rs->MoveNext();
  } catch (const PaMsgException& e) {
    ASSERT_NE(e.GetExcpMsg().First(), nullptr);
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kStoreFailure);
    std::u16string first_value;
    EXPECT_TRUE(rs->GetColumnValue(1, first_value));
    EXPECT_EQ(first_value, expected.front());
    status = rs->MoveNext();
  }
  ASSERT_EQ(status, AdResultSet::kOnRow);
  std::vector<std::u16string> read = rest_of(*rs);
  read.insert(read.begin(), expected.front());
  EXPECT_EQ(read, expected);
  try {
    EXPECT_EQ(rest_of(*pairs).size(), 25u * 25u * 25u);
  } catch (const PaMsgException& e) {
    ASSERT_NE(e.GetExcpMsg().First(), nullptr);
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kStoreFailure)
        << to_utf8(e.GetExcpMsg().First()->GetText());
  }
  EXPECT_EQ(all_of(*executed(u"SELECT id FROM Defect ORDER BY dbid")), expected);
  unsetenv("ZRSTORE_DECLARED_SQL_CONNECTIONS");
}

}  // namespace
}  // namespace zrstore
