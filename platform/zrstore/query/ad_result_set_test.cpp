#include "platform/zrstore/query/ad_result_set.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storecommon/store_text.h"

namespace zrstore {
namespace {

// Every row of an executed result set, its columns joined by "|".
std::vector<std::u16string> rows_of(AdResultSet& rs) {
  std::vector<std::u16string> rows;
  for (int status = rs.MoveNext(); status == AdResultSet::kOnRow; status = rs.MoveNext()) {
    std::u16string row;
    for (int c = 1; c <= rs.GetNumberOfColumns(); ++c) {
      std::u16string value;
      row += (c > 1 ? u"|" : u"") + (rs.GetColumnValue(c, value) ? value : u"-");
    }
    rows.push_back(row);
  }
  return rows;
}

class ResultSets : public SampleInstallationTest {
 protected:
  static AdQueryDefPtr query(const std::u16string& user, const std::u16string& type,
                             const std::vector<std::u16string>& fields) {
    AdSessionPtr s = session_of(user)->GetReal();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, type), 0);
    for (const std::u16string& field : fields) {
      def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
    }
    return def;
  }
};

TEST_F(ResultSets, FiltersSortAndPathsRunAsSql) {
  AdQueryDefPtr def = query(u"alice", u"Defect", {u"id", u"Priority", u"Project.Lead", u"Effort", u"dbid"});
  def->GetField(2)->SetSortType(zr_sort::kDescending);
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(rs->GetColumnType(4), AdResultSet::kInteger);
  EXPECT_EQ(rs->GetColumnName(3), u"Project.Lead");
  std::vector<std::u16string> rows = rows_of(*rs);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], u"DEFCT00000003|4-Low|dave|-|3");
  EXPECT_EQ(rows[1], u"DEFCT00000002|3-Medium|alice|-|2");
  EXPECT_EQ(rows[2], u"DEFCT00000010|2-High|-|-|10");
  // The critical ones come last; DEFCT00000001 is the one with a project and an effort.
  EXPECT_NE(std::find(rows.begin() + 13, rows.end(), u"DEFCT00000001|1-Critical|alice|3|1"), rows.end());

  // Filters: and/or, operators, a variable, a value that would be SQL text is only ever a value.
  struct Case {
    const char* what;
    int op;
    std::u16string field;
    std::vector<std::u16string> values;
    int rows;
  };
  const Case cases[] = {
      {"equal", zr_comp_op::kEqual, u"Priority", {u"4-Low"}, 1},
      {"not equal counts empty values", zr_comp_op::kNotEqual, u"Owner", {u"alice"}, 24},
      {"number greater", zr_comp_op::kGreater, u"Effort", {u"2"}, 1},
      {"substring", zr_comp_op::kSubstring, u"Headline", {u"date"}, 1},
      {"in set", zr_comp_op::kInSet, u"Priority", {u"4-Low", u"1-Critical"}, 13},
      {"is null", zr_comp_op::kNull, u"Owner", {}, 23},
      {"through a reference", zr_comp_op::kEqual, u"Project.Name", {u"Tavserver"}, 2},
      {"current user", zr_comp_op::kEqual, u"Owner", {u"[CURRENT_USER]"}, 1},
      {"injection is a value", zr_comp_op::kEqual, u"Owner", {u"x' OR '1'='1"}, 0},
      {"between", zr_comp_op::kBetween, u"Estimate", {u"2", u"3"}, 1},
  };
  for (const Case& c : cases) {
    AdQueryDefPtr filtered = query(u"alice", u"Defect", {u"id"});
    AdFieldFilter* filter = filtered->BuildFilter(
        nullptr, filtered->GetPrimaryEntity()->GetFieldPath(c.field, 0), c.op, nullptr, 1);
    for (const std::u16string& v : c.values) filter->AddValue(v);
    AdResultSetPtr frs = BuildResultSet(filtered);
    frs->Execute();
    EXPECT_EQ(static_cast<int>(rows_of(*frs).size()), c.rows) << c.what;
    EXPECT_EQ(frs->GetRecordCount(), c.rows) << c.what;
  }
}

TEST_F(ResultSets, GroupsAndAggregatesGiveOneRowPerGroup) {
  AdQueryDefPtr def = query(u"alice", u"Defect", {u"Project.Name", u"id", u"Effort"});
  def->GetField(1)->SetIsGroupBy(1);
  def->GetField(1)->SetSortType(zr_sort::kAscending);
  def->GetField(2)->SetAggregate(zr_aggregate::kCount);
  def->GetField(3)->SetAggregate(zr_aggregate::kSum);
  AdResultSetPtr rs = BuildResultSet(def);
  rs->EnableRecordCount();
  rs->Execute();
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(rs->GetColumnType(2), AdResultSet::kInteger);
  // The defects without a project form a group of their own.
  EXPECT_EQ(rows_of(*rs), (std::vector<std::u16string>{u"-|22|-", u"Tavserver|2|3.0", u"Website|1|-"}));
}

// A record type's rows read in id order, or in the order of their id field, take no sort of all its records:
// SQLite's own count of the sorts made by the cursor's statement, open on its first row, says so.
TEST_F(ResultSets, ATypesRowsComeInOrderWithoutASort) {
  struct Case {
    const char* what;
    std::vector<std::u16string> fields;
    int sort_type;  // of the first field
  };
  const Case cases[] = {
      {"unsorted", {u"Headline", u"id"}, zr_sort::kNone},
      {"by the id", {u"id", u"Headline"}, zr_sort::kAscending},
      {"by the id downwards", {u"id", u"Headline"}, zr_sort::kDescending},
      {"by the database id", {u"dbid", u"Headline"}, zr_sort::kAscending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdQueryDefPtr def = query(u"alice", u"Defect", c.fields);
    def->GetField(1)->SetSortType(c.sort_type);
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
    sqlite3* db = logged_on_state(def->GetSession()).userdb->connections().writer().sqlite()->handle();
    int cursors = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
      const std::string sql = sqlite3_sql(s);
      if (!sqlite3_stmt_busy(s) || sql.find(" FROM entity e ") == std::string::npos) continue;
      ++cursors;
      EXPECT_EQ(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_SORT, 0), 0) << sql;
    }
    EXPECT_EQ(cursors, 1);
  }
}

TEST_F(ResultSets, PromptedValuesGoToTheCopyAndUnseenTypesAreLeftOut) {
  try {
    AdQueryDefPtr def = query(u"alice", u"Defect", {u"id"});
    def->BuildFilter(nullptr, def->GetPrimaryEntity()->GetFieldPath(u"Priority", 0), 1, nullptr, 1)
        ->SetPrompt(u"p?");
    AdResultSetPtr rs = BuildResultSet(def);
    ASSERT_EQ(rs->GetNumDynamicFilters(), 1);
    rs->SetDynamicFilterCompOp(1, zr_comp_op::kNotEqual);
    rs->AddDynamicFilterValue(1, u"2-High");
    rs->Execute();
    EXPECT_EQ(rows_of(*rs).size(), 14u);
    EXPECT_TRUE(static_cast<AdFieldFilter*>(def->GetTopFilterNode())->GetValues().empty());

    // The cursor moves to a row and past the end.
    EXPECT_EQ(rs->MoveToRow(14), AdResultSet::kOnRow);
    EXPECT_EQ(rs->MoveToRow(1), AdResultSet::kOnRow);
    EXPECT_EQ(rs->MoveToRow(15), AdResultSet::kNoRow);
    // Past the end the cursor stays there.
    EXPECT_EQ(rs->MoveNext(), AdResultSet::kNoRow);
    EXPECT_EQ(rs->MoveNext(), AdResultSet::kNoRow);

    // Incidents are for managers: alice is one, bob is not.
    for (const auto& user : {std::make_pair(u"alice", 26u), std::make_pair(u"bob", 25u)}) {
      AdQueryDefPtr family = query(user.first, u"AllIssues", {u"id"});
      AdResultSetPtr frs = BuildResultSet(family);
      frs->Execute();
      EXPECT_EQ(rows_of(*frs).size(), user.second);
    }
  } catch (const PaMsgException& e) {
    const std::u16string text = e.GetMessageText();
    ADD_FAILURE() << std::string(text.begin(), text.end());
  }
}

// Texts read in UTF-8 straight from SQLite: the bytes of what GetColumnValue reads, where they come back
// unchanged from SQLite's UTF-16 reading; otherwise only GetColumnValue reads them.
class Utf8Values : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TestHome();
    std::string notes;
    for (int i = 0; i < kNotes; ++i) notes += "<record type=\"Note\" state=\"Open\"/>";
    home_->build(
        "<installation><dbset name=\"TXT\"><userdb name=\"NOTES\">"
        "<record-type name=\"Note\" kind=\"stateful\"><state name=\"Open\"/>"
        "<field name=\"Title\" type=\"short-string\"/><field name=\"Body\" type=\"multiline-string\"/>"
        "<action name=\"Submit\" type=\"submit\" to=\"Open\"/></record-type>" +
        notes +
        "</userdb><user login=\"reader\" password=\"pw-reader\" subscribe-all=\"true\"/></dbset>"
        "</installation>");
    session_ = new ZRSmartPtr<ZRSession>(ZRSession::Build());
    (*session_)->WebUserLogon(u"reader", u"pw-reader", u"localhost", u"localhost", u"NOTES", u"TXT");
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  // Stores `bytes` as the text of field `field` of the n-th note (from 1): SQLite keeps the bytes of a text
  // as given, well formed or not.
  static void store(int note, const char* field, const std::string& bytes) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_->path() + "/" + userdb_file()).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT OR REPLACE INTO field_value(entity_id, field_id, position, value) "
                                 "SELECT e.id, f.id, 1, ?1 FROM entity e, field_def f WHERE e.id = "
                                 "(SELECT x.id FROM entity x JOIN entity_def d ON d.id = x.entity_def_id "
                                 "WHERE d.name = 'Note' ORDER BY x.id LIMIT 1 OFFSET ?2) "
                                 "AND f.name = ?3 AND f.entity_def_id = e.entity_def_id",
                                 -1, &s, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_text(s, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, note - 1);
    sqlite3_bind_text(s, 3, field, -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }

  static std::string userdb_file() {
    sqlite3* db = nullptr;
    sqlite3_open((home_->path() + "/installation.zrdb").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT file FROM userdb WHERE name = 'NOTES'", -1, &s, nullptr);
    std::string file =
        sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return file;
  }

  // A result set of every note's Title and Body, long texts cut to `max_units`, executed.
  static AdResultSetPtr notes(int max_units) {
    AdSessionPtr s = (*session_)->GetReal();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Note"), 0);
    for (const char16_t* field : {u"Title", u"Body"})
      def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
    AdResultSetPtr rs = BuildResultSet(def);
    rs->SetMaxMultiLineTextLength(max_units);
    rs->Execute();
    return rs;
  }

  // The same on the n-th row.
  static AdResultSetPtr on_note(int note, int max_units) {
    AdResultSetPtr rs = notes(max_units);
    EXPECT_EQ(rs->MoveToRow(note), AdResultSet::kOnRow);
    return rs;
  }

  static constexpr int kNotes = 24;
  static inline TestHome* home_ = nullptr;
  static inline ZRSmartPtr<ZRSession>* session_ = nullptr;
};

TEST_F(Utf8Values, AreTheBytesOfTheUtf16ValueOrLeftToIt) {
  using Read = AdResultSet::Utf8Read;
  const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    const char* what;
    const char* field;
    int max_units;
    std::string stored;
    Read read;
    std::string utf8;  // the bytes kText gives
  };
  const Case cases[] = {
      {"ASCII past a word", "Title", 0, "plain ASCII text, longer than a word", Read::kText,
       "plain ASCII text, longer than a word"},
      {"two, three and four bytes", "Title", 0, "\xC3\xA9\xE2\x82\xAC" + kSmile, Read::kText,
       "\xC3\xA9\xE2\x82\xAC" + kSmile},
      {"U+FFFD and U+10FFFF", "Title", 0, "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", Read::kText,
       "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"a zero byte stays", "Title", 0, std::string("a\0b", 3), Read::kText, std::string("a\0b", 3)},
      {"empty", "Title", 0, "", Read::kText, ""},
      {"stray continuation byte", "Title", 0, "a\x80", Read::kUtf16Only, ""},
      {"surrogate code point", "Title", 0, "\xED\xA0\x80", Read::kUtf16Only, ""},
      {"U+FFFE", "Title", 0, "x\xEF\xBF\xBE", Read::kUtf16Only, ""},
      {"U+FFFF", "Title", 0, "\xEF\xBF\xBF", Read::kUtf16Only, ""},
      {"overlong two bytes", "Title", 0, "\xC0\xAF", Read::kUtf16Only, ""},
      {"overlong three bytes", "Title", 0, "\xE0\x80\xAF", Read::kUtf16Only, ""},
      {"overlong four bytes", "Title", 0, "\xF0\x80\x80\xAF", Read::kUtf16Only, ""},
      {"past U+10FFFF", "Title", 0, "\xF4\x90\x80\x80", Read::kUtf16Only, ""},
      {"five-byte lead", "Title", 0, "\xF8\x88\x80\x80\x80", Read::kUtf16Only, ""},
      {"sequence cut short", "Title", 0, "ab\xE2\x82", Read::kUtf16Only, ""},
      {"long text kept whole without a limit", "Body", 0, "abcdefghij", Read::kText, "abcdefghij"},
      {"long text cut to units", "Body", 3, "abcdefghij", Read::kText, "abc"},
      {"cut counts units, not bytes", "Body", 3, "\xC3\xA9\xE2\x82\xACxyz", Read::kText,
       "\xC3\xA9\xE2\x82\xACx"},
      {"cut after a pair", "Body", 4, "ab" + kSmile + "c", Read::kText, "ab" + kSmile},
      {"cut inside a pair", "Body", 3, "ab" + kSmile, Read::kUtf16Only, ""},
      {"cut counts a zero unit", "Body", 5, std::string("ab\0cdefg", 8), Read::kText,
       std::string("ab\0cd", 5)},
      {"cut before a lead byte cut short", "Body", 2, "ab\xC3", Read::kText, "ab"},
      {"cut before a continuation byte", "Body", 2, "ab\x80", Read::kUtf16Only, ""},
  };
  static_assert(sizeof cases / sizeof cases[0] < kNotes, "one note a case, and one left without values");
  int note = 0;
  for (const Case& c : cases) store(++note, c.field, c.stored);
  note = 0;
  for (const Case& c : cases) {
    ++note;
    const int column = std::string(c.field) == "Title" ? 1 : 2;
    AdResultSetPtr rs = on_note(note, c.max_units);
    std::string_view view;
    const Read read = rs->GetColumnValueUtf8(column, view);
    EXPECT_EQ(read, c.read) << c.what;
    if (read != c.read) continue;
    // A row read whole, with the move onto it and on it, reads every column as the column's own read.
    AdResultSetPtr stepped = notes(c.max_units);
    for (int before = 1; before < note; ++before) stepped->MoveNext();
    std::vector<AdResultSet::Utf8Column> moved;
    EXPECT_EQ(stepped->MoveNext(moved), AdResultSet::kOnRow) << c.what;
    std::vector<AdResultSet::Utf8Column> whole;
    stepped->GetRowValuesUtf8(whole);
    for (const auto& row : {moved, whole}) {
      ASSERT_EQ(row.size(), 2u) << c.what;
      EXPECT_EQ(row[column - 1].read, c.read) << c.what;
      if (c.read == Read::kText) {
        EXPECT_EQ(std::string(row[column - 1].value), c.utf8) << c.what;
      }
    }
    // The bytes are valid until the column is read in another form.
    const std::string utf8(view);
    std::u16string value;
    EXPECT_TRUE(rs->GetColumnValue(column, value)) << c.what;
    if (c.read == Read::kText) {
      EXPECT_EQ(utf8, c.utf8) << c.what;
      EXPECT_EQ(utf8, to_utf8(value)) << c.what;
    }
    // Reading the UTF-8 first leaves the UTF-16 value as it reads alone; a UTF-8 read after it gives that
    // value's bytes (SQLite now converts back from its UTF-16), or leaves it to GetColumnValue still.
    std::u16string alone;
    on_note(note, c.max_units)->GetColumnValue(column, alone);
    EXPECT_EQ(value, alone) << c.what;
    std::string_view again;
    const Read second = rs->GetColumnValueUtf8(column, again);
    if (c.read == Read::kText) {
      EXPECT_EQ(second, Read::kText) << c.what;
    }
    if (second == Read::kText) {
      EXPECT_EQ(std::string(again), to_utf8(value)) << c.what;
    }
  }
  // A note without values has none in either form.
  AdResultSetPtr rs = on_note(kNotes, 0);
  std::string_view utf8;
  EXPECT_EQ(rs->GetColumnValueUtf8(1, utf8), Read::kNone);
  std::u16string value;
  EXPECT_FALSE(rs->GetColumnValue(1, value));
  std::vector<AdResultSet::Utf8Column> row;
  rs->GetRowValuesUtf8(row);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].read, Read::kNone);
  // Past the last row there is no row to read.
  EXPECT_EQ(rs->MoveNext(row), AdResultSet::kNoRow);
  EXPECT_TRUE(row.empty());
  rs->GetRowValuesUtf8(row);
  EXPECT_TRUE(row.empty());
}

}  // namespace
}  // namespace zrstore
