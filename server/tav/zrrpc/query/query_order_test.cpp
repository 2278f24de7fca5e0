// The order and the records of execute_query's pages through the real program: integer, float and date-time
// fields sort, group and take their least and greatest by their value, against the test's own sort of the
// values; and a page's records looked up by their ids are only its query's, even where an id was given to
// a record of another type between two pages. The cases share the suite's two servers and run as one test
// (lib/tavrpcsvc/testprogs/shared_cases.h).
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/shared_cases.h"
#include "platform/zrstore/store/test_home.h"

using zrrpc_test::Page;
using zrrpc_test::Row;
using zrrpc_test::RpcConnection;

namespace {

// A record of NUMS: its tag and color, and its integer, float and date-time values (null: none). The texts
// are those stored; their order as texts is not their order as values.
struct Item {
  const char* tag;
  const char* color;
  const char* size;
  const char* ratio;
  const char* when;
};

const Item kItems[] = {
    {"a", "red", "10", "2.5", "2024-03-01 10:00:00"},    {"b", "blue", "9", "-0.1", "2023-12-31 23:59:59"},
    {"c", "red", "100", "-50.0", "2024-01-05 09:00:00"}, {"d", "blue", "1000", "10.25", nullptr},
    {"e", "red", "2", "-0.2", "2024-01-05 09:00:00"},    {"f", "blue", nullptr, "1e2", "2024-11-30 00:00:00"},
    {"g", "red", "-5", nullptr, "2024-02-29 12:00:00"},  {"h", "blue", "10", "3", "2022-06-15 08:30:00"},
    {"i", "red", "997", "-0.25", "2024-01-05 08:59:59"}, {"j", "blue", "69", "0.5", "2025-01-01 00:00:00"},
    {"k", "red", "101", "2.50", "2021-12-31 00:00:00"},  {"l", "blue", "999", "20", "2024-10-01 00:00:00"},
};

std::string fixture() {
  std::string records;
  for (const Item& item : kItems) {
    records += std::string("<record type=\"Item\" state=\"New\"><value field=\"Tag\">") + item.tag +
               "</value><value field=\"Color\">" + item.color + "</value>";
    if (item.size != nullptr) records += std::string("<value field=\"Size\">") + item.size + "</value>";
    if (item.ratio != nullptr) records += std::string("<value field=\"Ratio\">") + item.ratio + "</value>";
    if (item.when != nullptr) records += std::string("<value field=\"When\">") + item.when + "</value>";
    records += "</record>";
  }
  return "<installation><dbset name=\"ORD\"><userdb name=\"NUMS\">"
         "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
         "<field name=\"Tag\" type=\"short-string\"/><field name=\"Color\" type=\"short-string\"/>"
         "<field name=\"Size\" type=\"int\"/><field name=\"Ratio\" type=\"float\"/>"
         "<field name=\"When\" type=\"date-time\"/><action name=\"Submit\" type=\"submit\" to=\"New\"/>"
         "</record-type>" +
         records +
         "</userdb><user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/></dbset></installation>";
}

// The fields of an Item, each with its wire value type and how its values compare.
enum Field { kTag, kColor, kSize, kRatio, kWhen };
const char* const kFieldNames[] = {"Tag", "Color", "Size", "Ratio", "When"};

const char* value_of(const Item& item, Field field) {
  switch (field) {
    case kTag: return item.tag;
    case kColor: return item.color;
    case kSize: return item.size;
    case kRatio: return item.ratio;
    case kWhen: return item.when;
  }
  return nullptr;
}

// A value as its column carries it on the wire ("-" none): a float by its number, whatever text gave it.
std::string wire_value(Field field, const char* text) {
  if (text == nullptr) return "-";
  switch (field) {
    case kSize: return std::string("0:") + text;
    case kRatio: {
      char number[40];
      std::snprintf(number, sizeof number, "1:%.17g", std::stod(text));
      return number;
    }
    case kWhen: {
      std::string iso = text;
      iso[10] = 'T';
      return "2:" + iso + "Z";
    }
    default: return std::string("3:") + text;
  }
}

// The same for a value the server sent: its floats read back as numbers.
std::string as_sent(const std::string& value) {
  if (value.compare(0, 2, "1:") != 0) return value;
  char number[40];
  std::snprintf(number, sizeof number, "1:%.17g", std::stod(value.substr(2)));
  return number;
}

// Whether value x comes before y going up: missing values first, numbers by their number, date-times and
// texts by their text (a date-time's "YYYY-MM-DD hh:mm:ss" orders as its time).
bool before(Field field, const char* x, const char* y) {
  if (x == nullptr || y == nullptr) return x == nullptr && y != nullptr;
  if (field == kSize) return std::stoll(x) < std::stoll(y);
  if (field == kRatio) return std::stod(x) < std::stod(y);
  return std::string(x) < std::string(y);
}

struct Sort {
  Field field;
  bool descending;
};

class QueryOrderOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { servers_ = new zrrpc_test::QueryServers(fixture()); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  // The rows of the request, read page after page of `page_size` rows; `between` runs after the first page.
  std::vector<Row> rows_of(const std::string& session, const std::string& request, int page_size,
                           const std::function<void()>& between = nullptr) {
    const auto call = [&](const std::string& arguments) {
      return zrrpc_test::execute_query(connection_, ++xid_, arguments);
    };
    Page page = call(zrrpc_test::first_query_call(session, page_size, request));
    std::vector<Row> rows;
    for (int pages = 0; pages < 100; ++pages) {
      EXPECT_FALSE(page.error) << page.failure.message;
      if (page.error) break;
      rows.insert(rows.end(), page.rows.begin(), page.rows.end());
      if (page.handle.size() != 16) break;
      if (pages == 0 && between) between();
      page = call(zrrpc_test::next_query_call(session, page_size, page.handle));
    }
    return rows;
  }

  // Logs on in the repository ("SET/DATABASE"), which the requests' columns then name.
  std::string login(zrrpc_test::ServerProcess* server, const std::string& repository, const std::string& user,
                    const std::string& password) {
    repository_ = repository;
    return zrrpc_test::QueryServers::login(connection_, xid_, server, {repository, user, password});
  }

  // A column of the record type's field, with its sort (0: none; a negative index sorts it down), grouping
  // and aggregate ("agt-count", "agt-minimum" ...).
  std::string column(const std::string& type, const std::string& field, int sort = 0, bool group = false,
                     const std::string& aggregate = std::string()) const {
    std::string more;
    if (sort != 0) {
      more += std::string("<CTG:sort-info>") + (sort < 0 ? "<CTG:reverse-sort/>" : "") + "<CTG:sort-index>" +
              std::to_string(sort < 0 ? -sort : sort) + "</CTG:sort-index></CTG:sort-info>";
    }
    if (group) more += "<CTG:group-by/>";
    if (!aggregate.empty()) more += "<CTG:aggregate-column><CTG:" + aggregate + "/></CTG:aggregate-column>";
    return zrrpc_test::query_column(repository_, type, field, more);
  }

  static zrrpc_test::QueryServers* servers_;
  RpcConnection connection_;
  uint32_t xid_ = 100;
  std::string repository_;
};

zrrpc_test::QueryServers* QueryOrderOverTheWire::servers_ = nullptr;

std::string values_of(const Row& row) {
  std::string values;
  size_t start = 0;
  for (;;) {
    const size_t bar = row.values.find('|', start);
    values += (start == 0 ? "" : "|") + as_sent(row.values.substr(start, bar - start));
    if (bar == std::string::npos) return values;
    start = bar + 1;
  }
}

// Sorted by integer, float and date-time fields, up and down, alone or after a text, the rows come in the
// order of their values (missing ones first going up, last going down, ties in the records' order), read in
// pages of 5: before, integers and floats sorted as texts (999 before 1000, -0.1 before -50.0).
SHARED_CASE(QueryOrderOverTheWire, NumbersAndTimesSortByTheirValue) {
  const std::string tess = login(servers_->generated(), "ORD/NUMS", "tess", "pw-tess");
  struct Case {
    const char* what;
    std::vector<Sort> sorts;
  };
  const Case cases[] = {
      {"an integer up", {{kSize, false}}},
      {"an integer down", {{kSize, true}}},
      {"a float up", {{kRatio, false}}},
      {"a float down", {{kRatio, true}}},
      {"a date-time up", {{kWhen, false}}},
      {"a date-time down", {{kWhen, true}}},
      {"a text up, then an integer down", {{kColor, false}, {kSize, true}}},
      {"a text down, then a float up", {{kColor, true}, {kRatio, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string columns = column("Item", "Tag");
    for (size_t i = 0; i < c.sorts.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      columns += column("Item", kFieldNames[c.sorts[i].field], c.sorts[i].descending ? -index : index);
    }
    std::vector<const Item*> sorted;
    for (const Item& item : kItems) sorted.push_back(&item);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Item* a, const Item* b) {
      for (const Sort& sort : c.sorts) {
        const char* x = value_of(*a, sort.field);
        const char* y = value_of(*b, sort.field);
        if (before(sort.field, x, y)) return !sort.descending;
        if (before(sort.field, y, x)) return sort.descending;
      }
      return false;
    });
    std::vector<std::string> expected;
    for (const Item* item : sorted) {
      std::string values = wire_value(kTag, item->tag);
      for (const Sort& sort : c.sorts) values += "|" + wire_value(sort.field, value_of(*item, sort.field));
      expected.push_back(values);
    }
    std::vector<std::string> got;
    for (const Row& row : rows_of(tess, zrrpc_test::query_request(repository_, "Item", columns), 5))
      got.push_back(values_of(row));
    EXPECT_EQ(got, expected);
  }
}

// Grouped by an integer, a float or a date-time field, sorted up or down, the groups are those of the values
// (2.5 and 2.50 are one) and come in their order, each with its count; the least and greatest values are
// those of the numbers and times. Before, groups were those of the texts, in their order, and the greatest
// integer was 999.
SHARED_CASE(QueryOrderOverTheWire, NumbersAndTimesGroupAndTakeTheirLeastAndGreatestByTheirValue) {
  const std::string tess = login(servers_->generated(), "ORD/NUMS", "tess", "pw-tess");
  const Sort groupings[] = {{kSize, false}, {kSize, true}, {kRatio, false}, {kRatio, true}, {kWhen, true}};
  for (const Sort& grouping : groupings) {
    SCOPED_TRACE(std::string("grouped by ") + kFieldNames[grouping.field] +
                 (grouping.descending ? " down" : ""));
    const std::string columns =
        column("Item", kFieldNames[grouping.field], grouping.descending ? -1 : 1, true) +
        column("Item", "Tag", 0, false, "agt-count");
    // The groups by value, with their counts, in their order.
    std::vector<std::pair<const char*, int>> groups;
    for (const Item& item : kItems) {
      const char* value = value_of(item, grouping.field);
      const auto same = [&](const std::pair<const char*, int>& g) {
        return !before(grouping.field, g.first, value) && !before(grouping.field, value, g.first);
      };
      const auto found = std::find_if(groups.begin(), groups.end(), same);
      if (found == groups.end()) {
        groups.emplace_back(value, 1);
      } else {
        ++found->second;
      }
    }
    std::sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      return grouping.descending ? before(grouping.field, b.first, a.first)
                                 : before(grouping.field, a.first, b.first);
    });
    std::vector<std::string> expected;
    for (const auto& group : groups)
      expected.push_back(wire_value(grouping.field, group.first) + "|0:" + std::to_string(group.second));
    std::vector<std::string> got;
    for (const Row& row : rows_of(tess, zrrpc_test::query_request(repository_, "Item", columns), 2))
      got.push_back(values_of(row));
    EXPECT_EQ(got, expected);
  }

  std::string columns;
  std::string expected;
  for (Field field : {kSize, kRatio, kWhen}) {
    const Item* least = nullptr;
    const Item* greatest = nullptr;
    for (const Item& item : kItems) {
      const char* value = value_of(item, field);
      if (value == nullptr) continue;
      if (least == nullptr || before(field, value, value_of(*least, field))) least = &item;
      if (greatest == nullptr || before(field, value_of(*greatest, field), value)) greatest = &item;
    }
    columns += column("Item", kFieldNames[field], 0, false, "agt-minimum") +
               column("Item", kFieldNames[field], 0, false, "agt-maximum");
    expected += (expected.empty() ? "" : "|") + wire_value(field, value_of(*least, field)) + "|" +
                wire_value(field, value_of(*greatest, field));
  }
  const std::vector<Row> rows = rows_of(tess, zrrpc_test::query_request(repository_, "Item", columns), 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(values_of(rows[0]), expected);
}

// Between two pages of bob's Defect query, a Defect of a later page is deleted and its id given to a new
// Incident (statements run in the database, as SQLite gave a deleted record's id to the next one): the later
// pages pass the Incident over, which bob may not see and which is not a Defect, and give what the same query
// run afresh gives. Sorted by a text, so that a page's records are looked up by their ids; and grouped.
// Before, the Incident was shown on the Defect query's page.
SHARED_CASE(QueryOrderOverTheWire, APageShowsOnlyItsQuerysRecordsAfterAnIdWasGivenToAnother) {
  const std::string bob = login(servers_->sample(), "SAMPL/DEFCT", "bob", "sample-bob");
  struct Case {
    const char* what;
    std::string columns;
    int page_size;
    std::string
        order;  // the columns of the Defects' order, the first their id, a Defect of a later page last
    const char* incident;  // the name of the new Incident
  };
  const std::string by_headline = column("Defect", "id") + column("Defect", "Headline", 1);
  const Case cases[] = {
      {"sorted by a text", by_headline, 5, by_headline, "REUSED1"},
      {"grouped", column("Defect", "Priority", 1, true) + column("Defect", "id", 0, false, "agt-count"), 1,
       column("Defect", "id") + column("Defect", "Priority", 1), "REUSED2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string request = zrrpc_test::query_request(repository_, "Defect", c.columns);
    const std::vector<Row> order =
        rows_of(bob, zrrpc_test::query_request(repository_, "Defect", c.order), 100);
    ASSERT_GT(order.size(), 12u);
    const std::string& last = order.back().values;
    const std::string victim = last.substr(2, last.find('|') - 2);
    const auto reuse = [&] {
      std::unique_ptr<zrstore::StoreDb> db = servers_->sample_home().connect_userdb("DEFCT");
      zrstore::StoreDb::Transaction transaction(*db);
      long long id = 0;
      {
        zrstore::StoreStmt s(*db, "SELECT id FROM entity WHERE name = ?1");
        s.bind_utf8(1, victim);
        ASSERT_TRUE(s.step()) << victim;
        id = s.int64(0);
      }
      for (const char* sql :
           {"DELETE FROM field_value WHERE entity_id = ?1 OR ref_entity_id = ?1",
            "DELETE FROM history WHERE entity_id = ?1", "DELETE FROM attachment WHERE entity_id = ?1",
            "DELETE FROM duplicate_link WHERE duplicate_id = ?1 OR original_id = ?1",
            "DELETE FROM entity WHERE id = ?1"}) {
        zrstore::StoreStmt s(*db, sql);
        s.bind(1, id).run();
      }
      zrstore::StoreStmt s(
          *db,
          "INSERT INTO entity(id, entity_def_id, name) SELECT ?1, id, ?2 FROM entity_def WHERE "
          "name = 'Incident'");
      s.bind(1, id).bind_utf8(2, c.incident).run();
      ASSERT_EQ(s.changes(), 1);
      transaction.commit();
    };
    std::vector<std::string> paged;
    for (const Row& row : rows_of(bob, request, c.page_size, reuse))
      paged.push_back(row.values + " " + row.record);
    std::vector<std::string> afresh;
    for (const Row& row : rows_of(bob, request, 100)) afresh.push_back(row.values + " " + row.record);
    EXPECT_EQ(paged, afresh);
    for (const std::string& row : paged) EXPECT_EQ(row.find(c.incident), std::string::npos) << row;
  }
}

SHARED_CASES_TEST(QueryOrderOverTheWire);

}  // namespace
