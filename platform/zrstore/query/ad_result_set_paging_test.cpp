// A result set's pages: read whole page by page at any page size they give the rows of one sorted read of the
// store, whatever the sort and whatever bytes the sort texts hold; and a page costs its own rows, not the
// records of the query. On both back ends.
#include "platform/zrstore/query/ad_result_set.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/storecommon/store_text.h"

namespace zrstore {
namespace {

constexpr int kEntries = 64;
constexpr int kFew = 150;
constexpr int kMany = 1200;
constexpr int kMixed = 200;

std::string type_xml(const std::string& name, const std::string& fields) {
  return "<record-type name=\"" + name + "\" kind=\"stateful\"><state name=\"New\"/>" + fields +
         "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>";
}

std::string value_xml(const std::string& field, const std::string& text) {
  return "<value field=\"" + field + "\">" + text + "</value>";
}

// Entries whose values tie, differ by case and accents, are empty or missing; four titles are stand-ins for
// texts no fixture can hold (PagedResultSets::SetUpTestSuite). 150 records of a type that grows to 1,200.
std::string fixture() {
  const char* const titles[] = {
      "apple", "Apple", "\xC3\x84pfel", "\xC3\xA9\x63lair", "Eclair",   "zebra",    "",      nullptr,
      "apple", "b",     "odd-fffe",     "odd-ffff",         "odd-bad1", "odd-bad2", "Zebra", "a"};
  const char* const people[] = {"amy", "Bob", "Zo\xC3\xAB", "bob"};
  std::string xml =
      "<installation><dbset name=\"PG\"><userdb name=\"PAGES\">"
      "<record-type name=\"Person\" kind=\"stateless\"><field name=\"Label\" type=\"short-string\" "
      "unique-key=\"true\"/><action name=\"Submit\" type=\"submit\"/></record-type>" +
      type_xml("Entry",
               "<field name=\"Title\" type=\"short-string\"/><field name=\"Count\" type=\"int\"/>"
               "<field name=\"When\" type=\"date-time\"/><field name=\"Note\" type=\"short-string\"/>"
               "<field name=\"Owner\" type=\"reference\" references=\"Person\"/>") +
      type_xml("Grow",
               "<field name=\"Title\" type=\"short-string\"/><field name=\"When\" type=\"date-time\"/>") +
      type_xml("Mix", "<field name=\"Key\" type=\"short-string\"/>");
  for (const char* person : people)
    xml += "<record type=\"Person\">" + value_xml("Label", person) + "</record>";
  for (int i = 0; i < kEntries; ++i) {
    xml += "<record type=\"Entry\" state=\"New\">";
    if (const char* title = titles[i % 16]) xml += value_xml("Title", title);
    if (i % 7 != 0) xml += value_xml("Count", std::to_string((i * 37) % 23 - 5));
    if (i % 5 != 0) {
      xml += value_xml("When", "2024-0" + std::to_string(1 + i % 3) + "-1" + std::to_string(i % 9) + " 0" +
                                   std::to_string(i % 10) + ":00:00");
    }
    if (i % 4 != 0) xml += value_xml("Note", i % 4 == 1 ? std::string() : "n" + std::to_string(i % 3));
    if (i % 6 != 0) xml += "<value field=\"Owner\" record=\"" + std::string(people[i % 4]) + "\"/>";
    xml += "</record>";
  }
  // Mix's order by Key keeps most records close to the ids before and after them and takes others far:
  // each 25th (from the 7th) goes to the end, and the last 20 go between the others, one every ninth.
  for (int i = 0; i < kMixed; ++i) {
    const int key = i % 25 == 7 ? 100000 + i : i < kMixed - 20 ? i * 10 : (i - (kMixed - 20)) * 90 + 45;
    char text[16];
    std::snprintf(text, sizeof text, "k%06d", key);
    xml += "<record type=\"Mix\" state=\"New\">" + value_xml("Key", text) + "</record>";
  }
  for (int i = 0; i < kFew; ++i) {
    xml += "<record type=\"Grow\" state=\"New\">" +
           value_xml("Title", "t" + std::to_string((i * 7919) % kMany)) +
           value_xml("When", "2024-05-0" + std::to_string(1 + i % 9) + " 12:00:00") + "</record>";
  }
  return xml +
         "</userdb><user login=\"reader\" password=\"pw-reader\" subscribe-all=\"true\"/></dbset>"
         "</installation>";
}

class PagedResultSets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TestHome();
    home_->build(fixture());
    // Texts a client stores through ordinary edits and no XML holds: U+FFFE, U+FFFF, and on SQLite bytes
    // that are not UTF-8 (the server refuses them).
    std::unique_ptr<StoreDb> db = home_->connect_userdb("PAGES");
    std::vector<std::pair<const char*, std::string>> odd = {{"odd-fffe", "x\xEF\xBF\xBE"},
                                                            {"odd-ffff", "\xEF\xBF\xBF"}};
    if (!db->is_pg()) odd.insert(odd.end(), {{"odd-bad1", "a\x80\x62"}, {"odd-bad2", "\xC3("}});
    for (const auto& text : odd) {
      StoreStmt s(*db, "UPDATE field_value SET value = ?1 WHERE value = ?2");
      s.bind_utf8(1, text.second).bind_utf8(2, text.first).run();
      ASSERT_EQ(s.changes(), kEntries / 16) << text.first;
    }
    session_ = new ZRSmartPtr<ZRSession>(ZRSession::Build());
    (*session_)->WebUserLogon(u"reader", u"pw-reader", u"localhost", u"localhost", u"PAGES", u"PG");
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  static AdSessionPtr session() { return (*session_)->GetReal(); }

  // A query of `type` showing its dbid, then `fields`.
  static AdQueryDefPtr query(const std::u16string& type, const std::vector<std::u16string>& fields) {
    AdQueryDefPtr def = BuildQueryDef(session(), LookupEntityDefOrFamily(session(), type), 0);
    def->AddFieldAt(1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"dbid", 0));
    for (const std::u16string& field : fields)
      def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
    return def;
  }

  static int field_id(const char16_t* type, const char16_t* field) {
    return LookupEntityDefOrFamily(session(), type)->LookupFieldDef(field)->GetDbId();
  }

  static inline TestHome* home_ = nullptr;
  static inline ZRSmartPtr<ZRSession>* session_ = nullptr;
};

// The dbids of every row, read in runs of `size` rows; `most` at most (four times the entries unless said),
// should the pages go round.
std::vector<long long> dbids_in_runs(AdResultSet& rs, int size, size_t most = 4 * kEntries) {
  std::vector<long long> ids;
  AdResultSet::Utf8Rows run;
  const int width = rs.GetNumberOfColumns();
  while (ids.size() <= most && rs.ReadRows(true, size, run) == AdResultSet::kOnRow) {
    for (int r = 0; r < run.count; ++r)
      ids.push_back(std::stoll(std::string(run.columns[static_cast<size_t>(r * width)].value)));
  }
  return ids;
}

// Read at page sizes from 1 to 1,000, every sort gives the records in the order one statement of the test's
// own over the store gives them, sorted by their stored bytes, numbers by their number (missing values first
// going up, last going down, then by id): texts with case, accents, U+FFFE, U+FFFF and bytes that are not
// UTF-8, numbers, dates as stored, empty and missing values, ties, two keys, a reference and a field through
// it.
TEST_F(PagedResultSets, EverySortPagedAtAnySizeGivesTheRowsOfOneSortedRead) {
  enum Key { kTitle, kCount, kWhen, kNote, kOwner, kOwnerLabel };
  struct Record {
    long long id;
    std::vector<std::optional<std::string>> keys;
  };
  std::vector<Record> records;
  {
    std::unique_ptr<StoreDb> db = home_->connect_userdb("PAGES");
    StoreStmt s(
        *db,
        "SELECT e.id, "
        "(SELECT value FROM field_value WHERE entity_id = e.id AND field_id = ?1 ORDER BY position "
        "LIMIT 1), "
        "(SELECT value FROM field_value WHERE entity_id = e.id AND field_id = ?2 ORDER BY position "
        "LIMIT 1), "
        "(SELECT value FROM field_value WHERE entity_id = e.id AND field_id = ?3 ORDER BY position "
        "LIMIT 1), "
        "(SELECT value FROM field_value WHERE entity_id = e.id AND field_id = ?4 ORDER BY position "
        "LIMIT 1), "
        "(SELECT r.name FROM field_value v JOIN entity r ON r.id = v.ref_entity_id WHERE v.entity_id = "
        "e.id AND v.field_id = ?5 ORDER BY v.position LIMIT 1), "
        "(SELECT value FROM field_value WHERE field_id = ?6 AND entity_id = (SELECT ref_entity_id FROM "
        "field_value WHERE entity_id = e.id AND field_id = ?5 ORDER BY position LIMIT 1) ORDER BY "
        "position LIMIT 1) "
        "FROM entity e WHERE e.entity_def_id = ?7");
    s.bind(1, field_id(u"Entry", u"Title"))
        .bind(2, field_id(u"Entry", u"Count"))
        .bind(3, field_id(u"Entry", u"When"))
        .bind(4, field_id(u"Entry", u"Note"))
        .bind(5, field_id(u"Entry", u"Owner"))
        .bind(6, field_id(u"Person", u"Label"))
        .bind(7, LookupEntityDefOrFamily(session(), u"Entry")->GetDbId());
    while (s.step()) {
      Record record{s.int64(0), {}};
      for (int c = 1; c <= 6; ++c)
        record.keys.push_back(s.is_null(c) ? std::nullopt : std::optional<std::string>(s.utf8(c)));
      records.push_back(record);
    }
  }
  ASSERT_EQ(records.size(), static_cast<size_t>(kEntries));
  struct Sort {
    Key key;
    int field;  // the query's field sorted (from 1, the dbid's column)
    bool descending;
  };
  struct Case {
    const char* what;
    std::vector<std::u16string> fields;
    std::vector<Sort> sorts;
  };
  const Case cases[] = {
      {"unsorted", {u"Title"}, {}},
      {"text up", {u"Title"}, {{kTitle, 2, false}}},
      {"text down", {u"Title", u"Count"}, {{kTitle, 2, true}}},
      {"numbers", {u"Count"}, {{kCount, 2, false}}},
      {"numbers down after a text", {u"Note", u"Count"}, {{kNote, 2, false}, {kCount, 3, true}}},
      {"dates down", {u"When", u"Title"}, {{kWhen, 2, true}}},
      {"two keys", {u"Title", u"Note"}, {{kNote, 3, false}, {kTitle, 2, true}}},
      {"a reference down", {u"Owner", u"Title"}, {{kOwner, 2, true}}},
      {"a field through a reference", {u"Title", u"Owner.Label"}, {{kOwnerLabel, 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> sorted = records;
    std::sort(sorted.begin(), sorted.end(), [&](const Record& a, const Record& b) {
      for (const Sort& sort : c.sorts) {
        const std::optional<std::string>& x = a.keys[sort.key];
        const std::optional<std::string>& y = b.keys[sort.key];
        const auto less = [&](const std::string& p, const std::string& q) {
          return sort.key == kCount ? std::stoll(p) < std::stoll(q) : p < q;
        };
        if (x.has_value() == y.has_value() && (!x || (!less(*x, *y) && !less(*y, *x)))) continue;
        const bool before = !x || (y && less(*x, *y));
        return sort.descending ? !before : before;
      }
      return a.id < b.id;
    });
    std::vector<long long> expected;
    for (const Record& record : sorted) expected.push_back(record.id);
    AdQueryDefPtr def = query(u"Entry", c.fields);
    for (size_t i = 0; i < c.sorts.size(); ++i) {
      def->GetField(c.sorts[i].field)
          ->SetSortType(c.sorts[i].descending ? zr_sort::kDescending : zr_sort::kAscending);
      def->GetField(c.sorts[i].field)->SetSortOrder(static_cast<int>(i + 1));
    }
    for (int size : {1, 2, 3, 5, 8, 13, 64, 1000}) {
      AdResultSetPtr rs = BuildResultSet(def);
      rs->Execute();
      EXPECT_EQ(dbids_in_runs(*rs, size), expected) << "pages of " << size;
    }
  }
}

// A sorted page whose records lie mostly close together by id, with others far from them, reads the close
// ones as a range and looks the others up: read whole at any page size it gives the order of one sorted
// read, the range's records that belong to other pages are given there once, and a record of a range
// deleted after Execute is not given.
TEST_F(PagedResultSets, PagesOfRecordsCloseTogetherAndFarApartGiveEachRecordOnceInItsPlace) {
  std::vector<std::pair<std::string, long long>> keyed;  // key, id
  {
    std::unique_ptr<StoreDb> db = home_->connect_userdb("PAGES");
    StoreStmt s(*db, "SELECT entity_id, value FROM field_value WHERE field_id = ?1");
    s.bind(1, field_id(u"Mix", u"Key"));
    while (s.step()) keyed.emplace_back(s.utf8(1), s.int64(0));
  }
  ASSERT_EQ(keyed.size(), static_cast<size_t>(kMixed));
  std::sort(keyed.begin(), keyed.end());
  std::vector<long long> expected;
  for (const auto& record : keyed) expected.push_back(record.second);
  AdQueryDefPtr def = query(u"Mix", {u"Key"});
  def->GetField(2)->SetSortType(zr_sort::kAscending);
  for (int size : {1, 7, 40, 64, 150, 1000}) {
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    EXPECT_EQ(dbids_in_runs(*rs, size, 2 * expected.size()), expected) << "pages of " << size;
  }
  // In id order, filtered so that the records fall in two runs far apart: pages of the first run, the gap
  // after it, and the second.
  std::vector<long long> low;
  for (const auto& record : keyed)
    if (record.first < "k000900") low.push_back(record.second);
  std::sort(low.begin(), low.end());
  ASSERT_GT(low.size(), 80u);
  AdQueryDefPtr by_id = query(u"Mix", {u"Key"});
  by_id
      ->BuildFilter(nullptr, by_id->GetPrimaryEntity()->GetFieldPath(u"Key", 0), zr_comp_op::kLess, nullptr,
                    1)
      ->AddValue(u"k000900");
  for (int size : {1, 7, 40, 1000}) {
    AdResultSetPtr rs = BuildResultSet(by_id);
    rs->Execute();
    EXPECT_EQ(dbids_in_runs(*rs, size, 2 * low.size()), low) << "pages of " << size << " in id order";
  }
  // The first page of 64 rows reads a range and looks up the others: two statements. Deleted after Execute,
  // a record of the second page's range is left out of it, and the others keep their order.
  StoreDb& writer = logged_on_state(session()).userdb->connections().writer();
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  AdResultSet::Utf8Rows run;
  {
    // Inside a change the page runs on the writer connection, whose statements the test sees.
    StoreGuard change;
    const unsigned long long before = writer.statements();
    ASSERT_EQ(rs->ReadRows(true, 64, run), AdResultSet::kOnRow);
    EXPECT_EQ(writer.statements() - before, 2u);
  }
  const long long gone = expected[64 + 30];
  {
    std::unique_ptr<StoreDb> db = home_->connect_userdb("PAGES");
    StoreDb::Transaction transaction(*db);
    StoreStmt values(*db, "DELETE FROM field_value WHERE entity_id = ?1");
    values.bind(1, gone).run();
    StoreStmt record(*db, "DELETE FROM entity WHERE id = ?1");
    record.bind(1, gone).run();
    transaction.commit();
  }
  ASSERT_EQ(rs->ReadRows(true, 64, run), AdResultSet::kOnRow);
  std::vector<long long> second;
  for (int r = 0; r < run.count; ++r)
    second.push_back(std::stoll(std::string(run.columns[static_cast<size_t>(r * 2)].value)));
  std::vector<long long> wanted(expected.begin() + 64, expected.begin() + 129);
  wanted.erase(std::find(wanted.begin(), wanted.end(), gone));
  ASSERT_GE(second.size(), 63u);
  EXPECT_EQ(second,
            std::vector<long long>(wanted.begin(), wanted.begin() + static_cast<long>(second.size())));
}

// A sorted query's order is taken inside the read that runs it: the read keeps its one snapshot of the store
// throughout, and the next page of the same read is read in it too.
TEST_F(PagedResultSets, ASortedQuerysOrderIsTakenInsideItsReadsSnapshot) {
  AdQueryDefPtr def = query(u"Mix", {u"Key"});
  def->GetField(2)->SetSortType(zr_sort::kDescending);
  StoreReadGuard read;
  StoreDb& db = logged_on_state(session()).userdb->db();
  ASSERT_TRUE(db.in_read_snapshot());
  const unsigned long long snapshot = db.read_snapshot_serial();
  AdResultSetPtr rs = BuildResultSet(def);
  EXPECT_TRUE(db.in_read_snapshot()) << "built";
  rs->Execute();
  EXPECT_TRUE(db.in_read_snapshot()) << "executed";
  AdResultSet::Utf8Rows run;
  EXPECT_EQ(rs->ReadRows(true, 10, run), AdResultSet::kOnRow);
  EXPECT_TRUE(db.in_read_snapshot());
  EXPECT_EQ(db.read_snapshot_serial(), snapshot);
}

// The rows of a run of `size` rows (ReadRows) or of the whole result read in runs, each "value|value|...".
std::vector<std::u16string> rows_in_runs(AdResultSet& rs, int size) {
  std::vector<std::u16string> rows;
  AdResultSet::Utf8Rows run;
  const int width = rs.GetNumberOfColumns();
  while (rs.ReadRows(true, size, run) == AdResultSet::kOnRow) {
    for (int r = 0; r < run.count; ++r) {
      std::u16string row;
      for (int c = 0; c < width; ++c) {
        const AdResultSet::Utf8Column& column = run.columns[static_cast<size_t>(r * width + c)];
        row += c > 0 ? u"|" : u"";
        if (column.read == AdResultSet::Utf8Read::kText) row += from_utf8(std::string(column.value));
        if (column.read == AdResultSet::Utf8Read::kUtf16Only) row += column.utf16;
        if (column.read == AdResultSet::Utf8Read::kNone) row += u"-";
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// A grouped query's rows paged at any size are those of one page: groups by a text with their counts,
// sorted by the count going down, and groups by a date's month with the highest title, by the month.
TEST_F(PagedResultSets, GroupedRowsPagedAtAnySizeAreThoseOfOnePage) {
  struct Case {
    const char* what;
    int group_function;
    int aggregate;
    int sort_field;
    bool descending;
  };
  const Case cases[] = {
      {"by a text, its count going down", zr_function::kNone, zr_aggregate::kCount, 2, true},
      {"by a month, its highest title", zr_function::kMonth, zr_aggregate::kMaximum, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdQueryDefPtr def = BuildQueryDef(session(), LookupEntityDefOrFamily(session(), u"Entry"), 0);
    const char16_t* group = c.group_function == zr_function::kNone ? u"Title" : u"When";
    def->AddFieldAt(1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(group, 0));
    def->AddFieldAt(2)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"Title", 0));
    def->GetField(1)->SetIsGroupBy(1);
    def->GetField(1)->SetFunction(c.group_function);
    def->GetField(2)->SetAggregate(c.aggregate);
    def->GetField(c.sort_field)->SetSortType(c.descending ? zr_sort::kDescending : zr_sort::kAscending);
    AdResultSetPtr whole = BuildResultSet(def);
    whole->EnableRecordCount();
    whole->Execute();
    const std::vector<std::u16string> expected = rows_in_runs(*whole, AdResultSet::kMaxPageRows);
    EXPECT_GT(expected.size(), 3u);
    EXPECT_EQ(static_cast<int>(expected.size()), whole->GetRecordCount());
    for (int size : {1, 2, 3, 5}) {
      AdResultSetPtr rs = BuildResultSet(def);
      rs->Execute();
      EXPECT_EQ(rows_in_runs(*rs, size), expected) << "pages of " << size;
    }
  }
}

// The work of the database for a page of 40 rows, sorted by a text and in id order, beyond the first page:
// one statement, and as many rows visited over 1,200 records as over 150 (SQLite: the steps of its machine;
// the server: the rows its scans read, counted in the transaction the page runs in). The records grow
// between the two by a statement of the test's own, as many other processes would add them.
TEST_F(PagedResultSets, APageCostsTheSameOverEightTimesTheRecords) {
  struct Cost {
    unsigned long long statements = 0;
    long long visited = 0;
  };
  StoreDb& writer = logged_on_state(session()).userdb->connections().writer();
  const auto visited = [&writer]() -> long long {
    if (!writer.is_pg()) {
      long long steps = 0;
      sqlite3* db = writer.sqlite()->handle();
      for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s))
        steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
      return steps;
    }
    StoreStmt s(writer,
                "SELECT coalesce(sum(seq_tup_read + coalesce(idx_tup_fetch, 0)), 0) FROM "
                "pg_stat_xact_user_tables");
    s.step();
    return s.int64(0);
  };
  const auto second_page = [&](bool sorted) {
    AdQueryDefPtr def = query(u"Grow", {u"Title", u"When"});
    if (sorted) def->GetField(2)->SetSortType(zr_sort::kDescending);
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    AdResultSet::Utf8Rows run;
    EXPECT_EQ(rs->ReadRows(true, 40, run), AdResultSet::kOnRow);
    Cost cost;
    // Inside a change the page runs on the writer connection, whose statements the test sees; on the server
    // in a transaction of the test's, whose counts are the page's.
    StoreGuard change;
    std::optional<StoreDb::Transaction> transaction;
    if (writer.is_pg()) transaction.emplace(writer);
    const long long before = visited();
    const unsigned long long statements = writer.statements();
    EXPECT_EQ(rs->ReadRows(true, 40, run), AdResultSet::kOnRow);
    EXPECT_EQ(run.count, 40);
    cost.statements = writer.statements() - statements;
    // SQLite's counts start again at each look.
    const long long after = visited();
    cost.visited = writer.is_pg() ? after - before : after;
    return cost;
  };
  const Cost few[] = {second_page(true), second_page(false)};
  {
    std::unique_ptr<StoreDb> db = home_->connect_userdb("PAGES");
    StoreDb::Transaction transaction(*db);
    const long long type = LookupEntityDefOrFamily(session(), u"Grow")->GetDbId();
    StoreStmt records(
        *db,
        "INSERT INTO entity(entity_def_id, name) WITH RECURSIVE n(i) AS (SELECT CAST(?1 AS bigint) UNION ALL "
        "SELECT i + 1 FROM n WHERE i < ?2) SELECT ?3, 'G' || i FROM n");
    records.bind(1, kFew).bind(2, kMany - 1).bind(3, type).run();
    StoreStmt values(
        *db,
        "INSERT INTO field_value(entity_id, field_id, position, value) SELECT e.id, ?1, 0, 't' || "
        "(e.id * 7919 % ?2) FROM entity e WHERE e.entity_def_id = ?3 AND e.name LIKE 'G%'");
    values.bind(1, field_id(u"Grow", u"Title")).bind(2, kMany).bind(3, type).run();
    StoreStmt dates(*db,
                    "INSERT INTO field_value(entity_id, field_id, position, value) SELECT e.id, ?1, 0, "
                    "'2024-06-01 12:00:00' FROM entity e WHERE e.entity_def_id = ?2 AND e.name LIKE 'G%'");
    dates.bind(1, field_id(u"Grow", u"When")).bind(2, type).run();
    transaction.commit();
  }
  const Cost many[] = {second_page(true), second_page(false)};
  for (int sorted = 0; sorted < 2; ++sorted) {
    SCOPED_TRACE(sorted == 0 ? "sorted by a text" : "in id order");
    EXPECT_EQ(few[sorted].statements, 1u);
    EXPECT_EQ(many[sorted].statements, 1u);
    ASSERT_GT(few[sorted].visited, 0);
    EXPECT_LT(many[sorted].visited, few[sorted].visited * 3 / 2)
        << "over " << kFew << " records " << few[sorted].visited << ", over " << kMany << " "
        << many[sorted].visited;
  }
}

}  // namespace
}  // namespace zrstore
