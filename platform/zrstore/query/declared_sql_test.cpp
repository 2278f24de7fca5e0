// Declared SQL is confined alike on both back ends (the suite runs a second time on the tests' cluster): it
// reads the per-type views of the types its user may see, and nothing else; one statement; no change; a
// bounded time.
#include "platform/zrstore/query/declared_sql.h"

#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/connection_budget.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/storecommon/store_text.h"

namespace zrstore {
namespace {

class DeclaredSqlTest : public SampleInstallationTest {
 protected:
  // The column names, then every row, columns joined by "|" (a missing value as "-"); or the text of the
  // refusal, from the execution or from a later step.
  static std::vector<std::string> run(const std::u16string& sql,
                                      const ZRSmartPtr<ZRSession>& session = session_of(u"admin")) {
    AdSessionPtr admin = session->GetReal();
    AdQueryDefPtr def = BuildQueryDef(admin, LookupEntityDefOrFamily(admin, u"Defect"), 0);
    def->SetDeclaredSQL(sql);
    std::vector<std::string> lines;
    try {
      AdResultSetPtr rs = BuildResultSet(def);
      rs->Execute();
      std::string names;
      for (int c = 1; c <= rs->GetNumberOfColumns(); ++c)
        names += (c > 1 ? "|" : "") + to_utf8(rs->GetColumnName(c));
      lines.push_back(names);
      for (int status = rs->MoveNext(); status == AdResultSet::kOnRow; status = rs->MoveNext()) {
        std::string row;
        for (int c = 1; c <= rs->GetNumberOfColumns(); ++c) {
          std::u16string value;
          row += (c > 1 ? "|" : "") + (rs->GetColumnValue(c, value) ? to_utf8(value) : std::string("-"));
        }
        lines.push_back(row);
      }
    } catch (const PaMsgException& refused) {
      lines.push_back("refused " + std::to_string(refused.GetExcpMsg().First()->GetID()) + ": " +
                      to_utf8(refused.GetExcpMsg().First()->GetText()));
    }
    return lines;
  }
};

TEST_F(DeclaredSqlTest, ReadsTheViewsWithTheirValuesAndKinds) {
  AdSessionPtr admin = session_of(u"admin")->GetReal();
  AdQueryDefPtr def = BuildQueryDef(admin, LookupEntityDefOrFamily(admin, u"Defect"), 0);
  def->SetDeclaredSQL(u"SELECT id, Headline, Effort, Estimate, Project FROM Defect ORDER BY dbid LIMIT 2");
  AdResultSetPtr rs = BuildResultSet(def);
  rs->EnableRecordCount();
  rs->Execute();
  EXPECT_EQ(rs->GetRecordCount(), 2);
  ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
  EXPECT_EQ(rs->GetColumnType(1), AdResultSet::kShortText);
  EXPECT_EQ(rs->GetColumnType(3), AdResultSet::kInteger);
  EXPECT_EQ(rs->GetColumnType(4), AdResultSet::kFloat);
  // Moving back runs the statement again over the same rows.
  ASSERT_EQ(rs->MoveToRow(1), AdResultSet::kOnRow);
  EXPECT_EQ(run(u"SELECT id, Headline, Effort, Estimate, Project FROM Defect ORDER BY dbid LIMIT 2"),
            (std::vector<std::string>{"id|Headline|Effort|Estimate|Project",
                                      "DEFCT00000001|Server crashes on an empty request|3|2.5|Tavserver",
                                      "DEFCT00000002|Wrong date format in replies|-|-|Tavserver"}));
}

TEST_F(DeclaredSqlTest, WhatTheGuardRefusesItRefusesAlikeOnBothBackEnds) {
  struct Case {
    const char16_t* sql;
    const char* refusal;  // the whole text, or its start where the back ends' own words follow
    bool whole;
  };
  const Case cases[] = {
      // A write, to a view or to a table of the store.
      {u"UPDATE entity SET name = 'x'", "refused 13408: The declared SQL is refused: not authorized", true},
      {u"INSERT INTO Defect(id) VALUES ('x')", "refused 13408: The declared SQL is refused: not authorized",
       true},
      {u"DELETE FROM Defect", "refused 13408: The declared SQL is refused: not authorized", true},
      {u"UPDATE Defect SET Headline = 'x'", "refused 13408: The declared SQL is refused: not authorized",
       true},
      // A second statement, harmless or not.
      {u"SELECT 1; SELECT 2", "refused 13408: The declared SQL is refused: only one statement is run.", true},
      {u"SELECT 1; DELETE FROM entity",
       "refused 13408: The declared SQL is refused: only one statement is run.", true},
      // A table of the store outside the views, named alone or beside a view.
      {u"SELECT count(*) FROM entity", "refused 13408: The declared SQL is refused: not authorized", true},
      {u"SELECT d.id FROM Defect d JOIN field_value v ON v.entity_id = d.dbid",
       "refused 13408: The declared SQL is refused: not authorized", true},
      // A statement that runs on and on, over the views alone.
      {u"SELECT count(*) FROM Defect a, Defect b, Defect c, Defect d, Defect e, Defect f, Defect g",
       "refused 13408: The declared SQL failed: it ran too long (a declared statement may run for at most 5 "
       "s "
       "on a database server, its planning included, and 200000000 steps of the engine on SQLite)",
       true},
      // Setting the session back to the store's own rights, then reading through a statement of text: on
      // SQLite no such function, on the server refused inside the confinement.
      {u"SELECT set_config('role', 'none', false), query_to_xml('SELECT count(*) FROM entity', true, true, "
       u"'')",
       "refused 13408: The declared SQL is refused: ", false},
      // Running two statements through the server's function that runs the declared one: on SQLite no such
      // function, on the server refused to the statement.
      {u"SELECT * FROM zr_declared_sql.declared_statement('SELECT 1; SELECT 2') AS t(x integer)",
       "refused 13408: The declared SQL is refused: ", false},
      // Text that is no statement, or names what there is not, in SQLite's words, names as written.
      {u"; -- a comment", "refused 13408: The declared SQL is refused: not authorized", true},
      {u"SELEC id FROM Defect", "refused 13408: The declared SQL is refused: near \"SELEC\": syntax error",
       true},
      {u"SELECT id FROM Defect WHERE", "refused 13408: The declared SQL is refused: incomplete input", true},
      {u"SELECT * FROM NoSuchType", "refused 13408: The declared SQL is refused: no such table: NoSuchType",
       true},
      {u"SELECT d.NoSuch FROM Defect d",
       "refused 13408: The declared SQL is refused: no such column: d.NoSuch", true},
      {u"SELECT No_Such_Function(Headline) FROM Defect",
       "refused 13408: The declared SQL is refused: no such function: No_Such_Function", true},
      {u"SELECT upper(Headline, 2) FROM Defect",
       "refused 13408: The declared SQL is refused: wrong number of arguments to function upper()", true},
      // A function that would make a blob without bound.
      {u"SELECT length(randomblob(2000000))",
       "refused 13408: The declared SQL failed: a blob made by the query is limited to 1048576 bytes", true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = run(c.sql);
    ASSERT_FALSE(lines.empty());
    if (c.whole)
      EXPECT_EQ(lines.back(), c.refusal) << to_utf8(c.sql);
    else
      EXPECT_EQ(lines.back().rfind(c.refusal, 0), 0u) << to_utf8(c.sql) << ": " << lines.back();
  }
  // The store is as it was.
  EXPECT_EQ(run(u"SELECT count(*) AS n FROM Defect WHERE id = 'DEFCT00000001'"),
            (std::vector<std::string>{"n", "1"}));
}

// A statement that would write through a function of the server, or keep anything past its run (a large
// object, a lock, a setting of the connection, a notice to other sessions), is refused and leaves nothing
// behind, however it reaches the function: by name, by the catalog's name, in a condition, through a
// statement of text. Only on the server: SQLite has no such functions.
TEST_F(DeclaredSqlTest, WhatWouldWriteThroughTheServersFunctionsIsRefusedAndLeavesNothing) {
  if (!TestHome::on_postgres()) GTEST_SKIP() << "the server's own functions";
  const char16_t* statements[] = {
      u"SELECT lo_create(0)",
      u"SELECT lo_from_bytea(0, decode(repeat('00', 1000), 'hex')) FROM generate_series(1, 3)",
      u"SELECT pg_catalog.lo_creat(-1) FROM Defect",
      u"SELECT lo_unlink(oid) FROM pg_largeobject_metadata",
      u"SELECT count(*) FROM Defect WHERE pg_advisory_lock(dbid) IS NULL",
      u"SELECT pg_try_advisory_lock_shared(4711)",
      u"SELECT pg_advisory_xact_lock(7406)",
      u"SELECT set_config('bytea_output', 'escape', false)",
      u"SELECT pg_notify('zr', 'declared')",
      u"SELECT pg_logical_emit_message(false, 'zr', 'declared')",
      u"SELECT nextval('entity_id_seq')",
      u"SELECT length(query_to_xml('SELECT lo_create(0)', true, true, '')::text)",
      u"SELECT ts_stat('SELECT to_tsvector(lo_create(0)::text)')",
      u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity",
  };
  for (const char16_t* sql : statements)
    EXPECT_EQ(run(sql).back(), "refused 13408: The declared SQL is refused: not authorized") << to_utf8(sql);
  // A function of another schema, as an extension's (which may reach other connections, as dblink does),
  // that every role may call.
  std::unique_ptr<StoreDb> admin = home_->connect_userdb("DEFCT");
  admin->exec_script(
      "CREATE SCHEMA zr_elsewhere; GRANT USAGE ON SCHEMA zr_elsewhere TO PUBLIC; CREATE FUNCTION "
      "zr_elsewhere.reach() RETURNS integer LANGUAGE plpgsql AS 'BEGIN RETURN 1; END'");
  EXPECT_EQ(run(u"SELECT zr_elsewhere.reach()").back(),
            "refused 13408: The declared SQL is refused: not authorized");
  bool dblink = true;
  try {
    admin->exec_script("CREATE EXTENSION dblink SCHEMA zr_elsewhere");
  } catch (const storecommon::StoreError&) {
    dblink = false;  // the server has no such extension
  }
  if (dblink) {
    EXPECT_EQ(run(u"SELECT n FROM zr_elsewhere.dblink('dbname=postgres', 'SELECT 1') AS t(n integer)").back(),
              "refused 13408: The declared SQL is refused: not authorized");
  }
  // Nothing stayed: no large object, no advisory lock, the connection's settings as they were.
  EXPECT_EQ(run(u"SELECT count(*) AS n FROM pg_largeobject_metadata"), (std::vector<std::string>{"n", "0"}));
  EXPECT_EQ(run(u"SELECT count(*) AS n FROM pg_locks WHERE locktype = 'advisory'"),
            (std::vector<std::string>{"n", "0"}));
  EXPECT_EQ(run(u"SELECT current_setting('bytea_output') AS s"), (std::vector<std::string>{"s", "hex"}));
}

// On the server a declared statement's result keeps at most ZRSTORE_DECLARED_SQL_MAX_ROWS rows: a result
// that fills the bound is read whole, one past it is refused where the reading passes it.
TEST_F(DeclaredSqlTest, AResultPastTheRowBoundIsRefusedOnTheServer) {
  if (!TestHome::on_postgres()) GTEST_SKIP() << "rows kept on the server";
  setenv("ZRSTORE_DECLARED_SQL_MAX_ROWS", "5", 1);
  EXPECT_EQ(run(u"SELECT g FROM generate_series(1, 5) g"),
            (std::vector<std::string>{"g", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(run(u"SELECT g FROM generate_series(1, 6) g"),
            (std::vector<std::string>{
                "g", "1", "2", "3", "4", "5",
                "refused 13408: The declared SQL is refused: its result holds more than 5 "
                "rows, the most a declared statement keeps (ZRSTORE_DECLARED_SQL_MAX_ROWS)"}));
  unsetenv("ZRSTORE_DECLARED_SQL_MAX_ROWS");
}

// Texts doubled until their length passes `least`, the longest of them, on both back ends: a statement of
// rows of a chosen size.
std::u16string longest_text_over(long least) {
  return u"WITH RECURSIVE s(t) AS (SELECT CAST('0123456789' AS TEXT) UNION ALL SELECT t || t FROM s WHERE "
         u"length(t) < " +
         from_utf8(std::to_string(least)) +
         u") SELECT length(t) AS n, t FROM s ORDER BY length(t) DESC LIMIT 1";
}

// A row larger than a declared row may hold is refused, naming the bound, on both back ends (on SQLite the
// engine makes no value that large); one within it is read whole.
TEST_F(DeclaredSqlTest, ARowPastItsBytesBoundIsRefusedNamingIt) {
  const std::vector<std::string> within = run(longest_text_over(2000000));
  ASSERT_EQ(within.size(), 2u) << within.back();
  EXPECT_EQ(within[1].substr(0, within[1].find('|')), "2621440");
  EXPECT_EQ(within[1].size(), std::string("2621440|").size() + 2621440);
  EXPECT_EQ(run(longest_text_over(4000000)).back(),
            "refused 13408: The declared SQL is refused: a row of its result holds more than 4194304 bytes, "
            "the most a declared row may hold");
}

// A run of large declared rows ends once it holds its bytes' bound, with the cursor on the row after it, and
// the next run goes on from there: every row once, in order, never more than the bound and a row in one run.
TEST_F(DeclaredSqlTest, ARunOfLargeRowsEndsAtItsBytesAndTheNextGoesOnFromThere) {
  AdSessionPtr admin = session_of(u"admin")->GetReal();
  AdQueryDefPtr def = BuildQueryDef(admin, LookupEntityDefOrFamily(admin, u"Defect"), 0);
  def->SetDeclaredSQL(
      u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60), s(t) AS (SELECT "
      u"CAST('0123456789' AS TEXT) UNION ALL SELECT t || t FROM s WHERE length(t) < 300000) SELECT n.i, "
      u"(SELECT "
      u"t FROM s ORDER BY length(t) DESC LIMIT 1) AS t FROM n ORDER BY n.i");
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  AdResultSet::Utf8Rows run;
  int read = 0;
  int runs = 0;
  for (bool first = true; first || run.more; first = false) {
    ASSERT_EQ(rs->ReadRows(first, 1000, run, true), AdResultSet::kOnRow);
    ++runs;
    EXPECT_LE(run.count * 2 * 327680, static_cast<int>(AdResultSet::kMaxRunBytes) + 2 * 327680);
    for (int r = 0; r < run.count; ++r) {
      ASSERT_EQ(run.columns[static_cast<size_t>(r) * 2].number, ++read);
      EXPECT_EQ(run.columns[static_cast<size_t>(r) * 2 + 1].utf16.size(), 327680u);
    }
  }
  EXPECT_EQ(read, 60);
  EXPECT_GT(runs, 2);
}

// A statement whose plan alone would take the server half a minute (constants it folds while planning) is
// refused once the bound of a declared statement has passed, planning included, and the server is as it
// was: the same server process, no statement of it left running. Only on the server: SQLite plans no
// constants.
TEST_F(DeclaredSqlTest, AStatementWhosePlanningRunsLongIsRefusedWithinTheBound) {
  if (!TestHome::on_postgres()) GTEST_SKIP() << "the server's planning";
  std::unique_ptr<StoreDb> admin = home_->connect_userdb("DEFCT");
  const auto started = [&] {
    StoreStmt s(*admin, "SELECT CAST(pg_postmaster_start_time() AS TEXT)");
    return s.step() ? s.utf8(0) : std::string();
  };
  const std::string before = started();
  // About half a second of the server's time each.
  std::u16string terms;
  for (int i = 0; i < 60; ++i)
    terms += (i ? u", " : u"") + std::u16string(u"length(factorial(20000)::text) + ") +
             from_utf8(std::to_string(i));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> lines = run(u"SELECT " + terms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(lines.back().rfind("refused 13408: The declared SQL failed: it ran too long (", 0), 0u)
      << lines.back();
  EXPECT_LT(seconds, 3 * DeclaredSqlPg::kStatementTimeoutMs / 1000.0);
  EXPECT_EQ(started(), before);
  StoreStmt running(
      *admin,
      "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%factorial%' AND "
      "pid <> pg_backend_pid()");
  ASSERT_TRUE(running.step());
  EXPECT_EQ(running.int64(0), 0);
  EXPECT_EQ(run(u"SELECT count(*) AS n FROM Defect WHERE id = 'DEFCT00000001'"),
            (std::vector<std::string>{"n", "1"}));
}

// A session's declared-SQL connections, and the rows they keep for its open result sets, go when it is logged
// off (or deleted), and give their places in the server's connection budget back; a result set read on
// after that fails as a store failure, never with rows of another run.
TEST_F(DeclaredSqlTest, ASessionsDeclaredConnectionsAndTheirRowsGoWhenItIsLoggedOff) {
  if (!TestHome::on_postgres()) GTEST_SKIP() << "connections to the server";
  ZRSmartPtr<ZRSession> session = sample_logon(u"admin");
  AdSessionPtr real = session->GetReal();
  const std::shared_ptr<ConnectionBudget> budget =
      ConnectionBudget::of(session_userdb(real).connections().writer().pg()->conninfo());
  const int before = budget->open_declared_sql();
  AdQueryDefPtr def = BuildQueryDef(real, LookupEntityDefOrFamily(real, u"Defect"), 0);
  // More rows than the first batch the server sends.
  def->SetDeclaredSQL(u"SELECT a.id FROM Defect a, Defect b ORDER BY a.dbid, b.dbid");
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
  const std::shared_ptr<DeclaredSqlConnections> connections = logged_on_state(real).declared_sql_connections;
  EXPECT_EQ(connections->size(), 1u);
  EXPECT_EQ(budget->open_declared_sql(), before + 1);
  ZRSession::Unbuild(session);
  EXPECT_EQ(connections->size(), 0u);
  EXPECT_EQ(budget->open_declared_sql(), before);
  int read = 1;
  try {
    while (rs->MoveNext() == AdResultSet::kOnRow) ++read;
    ADD_FAILURE() << "read on to the end";
  } catch (const PaMsgException& e) {
    ASSERT_NE(e.GetExcpMsg().First(), nullptr);
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kStoreFailure);
  }
  EXPECT_LT(read, 625);
}

// While one session's declared statement keeps its rows open, the declared SQL of another session reads
// nothing of its text (its search values), whatever it reads of the server's catalog and activity; SQLite has
// no such tables to read.
TEST_F(DeclaredSqlTest, AnOpenStatementsTextIsInNothingAnotherSessionReads) {
  const std::string hidden = "zr-hidden-search-4711";
  AdSessionPtr admin = session_of(u"admin")->GetReal();
  AdQueryDefPtr def = BuildQueryDef(admin, LookupEntityDefOrFamily(admin, u"Defect"), 0);
  def->SetDeclaredSQL(u"SELECT id FROM Defect WHERE Headline <> '" + from_utf8(hidden) + u"' ORDER BY dbid");
  AdResultSetPtr open = BuildResultSet(def);
  open->Execute();
  ASSERT_EQ(open->MoveNext(), AdResultSet::kOnRow);

  const ZRSmartPtr<ZRSession> other = sample_logon(u"admin");
  for (const char16_t* read :
       {u"SELECT prosrc FROM pg_proc", u"SELECT query FROM pg_stat_activity",
        u"SELECT definition FROM pg_views", u"SELECT statement FROM pg_prepared_statements"}) {
    const std::vector<std::string> lines = run(read, other);
    ASSERT_FALSE(lines.empty());
    // The server still lets the catalog be read: the reads are answered, and must find nothing of it.
    if (TestHome::on_postgres()) {
      EXPECT_NE(lines[0].rfind("refused", 0), 0u) << lines[0];
    }
    for (const std::string& line : lines)
      EXPECT_EQ(line.find(hidden), std::string::npos) << to_utf8(read) << ": " << line;
  }

  // The first session's rows read on.
  std::u16string value;
  ASSERT_EQ(open->MoveNext(), AdResultSet::kOnRow);
  ASSERT_TRUE(open->GetColumnValue(1, value));
  EXPECT_EQ(value, u"DEFCT00000002");
}

}  // namespace
}  // namespace zrstore
