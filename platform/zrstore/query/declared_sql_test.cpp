// Declared SQL is confined alike on both back ends (the suite runs a second time on the tests' cluster): it
// reads the per-type views of the types its user may see, and nothing else; one statement; no change; a
// bounded time.
#include "platform/zrstore/query/declared_sql.h"

#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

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
       "refused 13408: The declared SQL failed: it ran too long", true},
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
