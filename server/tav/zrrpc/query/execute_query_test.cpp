// execute_query through the real program: inline definitions paged over a generated installation, stored
// queries of the sample with prompted parameters, and the refusals of the request. The cases share the
// suite's two servers and run as one test (lib/tavrpcsvc/testprogs/shared_cases.h).
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/testprogs/shared_cases.h"
#include "platform/zrstore/store/test_home.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::ErrorBody;
using zrrpc_test::Page;
using zrrpc_test::Row;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

// Runs execute_query against two server processes, one over an installation generated here and one
// over the sample, and checks the decoded replies. A case logs on, which also sets the repository
// that the request builders write into their selectors, then builds a request document, sends it
// with first and follows the returned handle with next. The replies are compared as text: a row is
// its number, its joined values and its record reference. The cases cover paging, options,
// prompted parameters, visibility by user, refusals and the limits on SQL declared in a
// definition.
constexpr uint32_t kProcExecuteQuery = 7;

// Takes the namespace from the tag table, so a request built by hand declares the one that the tag
// belongs to.
std::string ns(T::Id tag) { return ZrRpc::utf8_text(T::lookup(tag).ns()); }

// A database for the declared-SQL guard: a record type whose db-name is that of a table of the store, and one
// that only the members of a group without members may see, with one record.
std::string guard_userdb() {
  // The attributes are pasted straight after the kind attribute, so a non-empty value has to begin
  // with a space. `more` lands after the action, which is where Hidden puts its access group.
  const auto type = [](const std::string& name, const std::string& attributes, const std::string& fields,
                       const std::string& more) {
    return "<record-type name=\"" + name + "\" kind=\"stateful\"" + attributes + "><state name=\"New\"/>" +
           fields + "<action name=\"Submit\" type=\"submit\" to=\"New\"/>" + more + "</record-type>";
  };
  // Open has no records, but its db-name is also that of the store table holding field values, and
  // Hidden's record puts a value there. A count of 0 therefore tells the view of Open from the
  // table of the same name. The group follows the closing userdb tag, so the result is two sibling
  // elements and has to be placed directly inside a dbset.
  return "<userdb name=\"GUARD\">" +
         type("Open", " db-name=\"field_value\"", "<field name=\"Headline\" type=\"short-string\"/>", "") +
         type("Hidden", "", "<field name=\"Secret\" type=\"short-string\"/>",
              "<access group=\"insiders\"/>") +
         "<record type=\"Hidden\" state=\"New\"><value field=\"Secret\">the hidden text</value></record>"
         "</userdb><group name=\"insiders\"/>";
}

// 70 entries with a date, every fifth without a headline, for pages longer than the runs of rows the server
// reads at once.
std::string runs_userdb() {
  std::string entries;
  // The day is i % 28 + 1, padded to two digits while i % 28 is below 9: entry 8 gets 09, entry 9
  // gets 10 and entry 28 gets 01. Entries 5, 10 and so on up to 70 have no headline element, which
  // gives 14 rows with an absent value. The paging case computes its expected values by the same
  // formulas, so the two must change together.
  for (int i = 1; i <= 70; ++i) {
    entries +=
        "<record type=\"Entry\" state=\"New\">" +
        (i % 5 == 0 ? std::string() : "<value field=\"Headline\">Entry " + std::to_string(i) + "</value>") +
        "<value field=\"When\">2024-01-" + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
        " 10:00:00</value></record>";
  }
  return "<userdb name=\"RUNS\"><record-type name=\"Entry\" kind=\"stateful\"><state name=\"New\"/>"
         "<field name=\"Headline\" type=\"short-string\"/><field name=\"When\" type=\"date-time\"/>"
         "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>" +
         entries + "</userdb>";
}

// 25 items, odd ones New and even ones Done, in a database of feature level 7; two in one of level 5; none in
// one whose soft query limit is above its hard one.
std::string paging_fixture() {
  // Three databases share this one type, so differences between their replies come from the
  // feature level, the limits or the records. locked_by is declared as an int in each of them.
  const std::string item_type =
      "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/><state name=\"Done\"/>"
      "<field name=\"Headline\" type=\"short-string\"/><field name=\"locked_by\" type=\"int\"/>"
      "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>";
  std::string items;
  // Item i carries i both in its headline and in locked_by, so a filter on either picks known
  // rows. There are 13 New items and 12 Done ones, and the expected counts below rest on that.
  for (int i = 1; i <= 25; ++i) {
    items += std::string("<record type=\"Item\" state=\"") + (i % 2 ? "New" : "Done") +
             "\"><value field=\"Headline\">Item " + std::to_string(i) +
             "</value><value field=\"locked_by\">" + std::to_string(i) + "</value></record>";
  }
  // LIMITS needs no records because its queries are refused before they run. The two users differ
  // in the raw-sql-writer privilege, which decides whether a definition with its own SQL is
  // accepted.
  return "<installation><dbset name=\"QRY\">"
         "<userdb name=\"PAGES\" feature-level=\"7\">" +
         item_type + items + "</userdb><userdb name=\"OLDFL\" feature-level=\"5\">" + item_type +
         "<record type=\"Item\" state=\"New\"><value field=\"locked_by\">7</value></record></userdb>"
         "<userdb name=\"LIMITS\" hard-query-limit=\"100\" soft-query-limit=\"200\">" +
         item_type + "</userdb>" + guard_userdb() + runs_userdb() +
         "<user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/>"
         "<user login=\"sql\" password=\"pw-sql\" privileges=\"raw-sql-writer\" subscribe-all=\"true\"/>"
         "</dbset></installation>";
}

// The server processes are static and shared, while the connection, the call number and the
// repository name belong to the fixture object. Cases that share the servers must leave the stored
// records as they found them, since others count the same rows.
class ExecuteQueryOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // servers_ owns both processes; the other two pointers are borrowed from it and are not
    // deleted on their own.
    servers_ = new zrrpc_test::QueryServers(paging_fixture());
    pages_server_ = servers_->generated();
    sample_server_ = servers_->sample();
  }

  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  // Logs on over `connection_` and answers the session's 16 handle bytes.
  std::string login(zrrpc_test::ServerProcess* server, const std::string& repository, const std::string& user,
                    const std::string& password) {
    // Kept for fp and request, which write it into their selectors. A request must therefore be
    // built after the login to the database it is meant for, and built again after a login to
    // another one.
    repository_ = repository;
    return zrrpc_test::QueryServers::login(connection_, xid_, server, {repository, user, password});
  }

  static XdrWriter header(const std::string& session) { return zrrpc_test::query_call_header(session); }

  Page call(const std::string& arguments) {
    // The call number is raised before use, so successive calls on the connection carry different
    // numbers.
    return zrrpc_test::execute_query(connection_, ++xid_, arguments);
  }

  Page first(const std::string& session, int page_size, const std::string& request,
             const std::string& target = std::string()) {
    // The arguments are the session header, the page size, FALSE for a new query, a flag telling
    // whether a stored query is named, that query's bytes if so, and the request document. With an
    // empty target the flag is FALSE and raw adds nothing.
    XdrWriter w = header(session);
    w.i32(page_size).boolean(false).boolean(!target.empty()).raw(target).string(request);
    return call(w.bytes());
  }

  Page next(const std::string& session, int page_size, const std::string& handle) {
    // TRUE marks a continued query, and the handle then takes the place of the target and the
    // document. The page size is sent again with each call.
    return call(header(session).i32(page_size).boolean(true).raw(zrrpc_test::handle_of(handle)).bytes());
  }

  // Names the field as type/field within the repository of the last login.
  std::string fp(const std::string& type, const std::string& field) const {
    return "<CTG:field-path><CTG:field><CTG:definition>" +
           zrrpc_test::query_selector(repository_, type + "/" + field, Kesh::Selector::NS_FIELD) +
           "</CTG:definition></CTG:field></CTG:field-path>";
  }

  // A request document: an inline definition of `type` with the columns and filter, then the options.
  // A family's columns name the fields of a member (`field_type`).
  std::string request(const std::string& type, const std::vector<std::string>& columns,
                      const std::string& filter, const std::string& options = std::string(),
                      const std::string& field_type = std::string()) const {
    // An empty field_type means that the columns belong to the queried type itself. For a family
    // such as AllIssues the type is the family, while the columns are looked up under a member
    // such as Defect.
    std::string xml;
    for (const std::string& column : columns)
      xml += zrrpc_test::query_column(repository_, field_type.empty() ? type : field_type, column);
    return zrrpc_test::query_request(repository_, type, xml, filter, options);
  }

  // A request document without a definition, for a stored query.
  static std::string options_only(const std::string& options) {
    // The options stand directly under the root element. The query itself is then named by the
    // target passed to first.
    return "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) + "\">" + options +
           "</CTG:execute-query>";
  }

  // The operator is an element name such as is-equal. The value is pasted in as it is, so text
  // with markup characters must already be escaped.
  std::string compare(const std::string& type, const std::string& op, const std::string& field,
                      const std::string& value) const {
    return "<CTG:comparison-expression><CTG:" + op + "/>" + fp(type, field) + "<CTG:constant-value>" + value +
           "</CTG:constant-value></CTG:comparison-expression>";
  }

  // New items, or those whose headline holds "Item 2": 13 + 4 = 17 rows.
  std::string new_or_twenty() const {
    // "Item 2" is a substring of the headlines of items 2 and 20 to 25. Of these 21, 23 and 25 are
    // New already, so the second condition adds 2, 20, 22 and 24.
    return "<CTG:filtering-expression><CTG:or/>" + compare("Item", "is-equal", "State", "New") +
           compare("Item", "is-substring", "Headline", "Item 2") + "</CTG:filtering-expression>";
  }

  static zrrpc_test::QueryServers* servers_;
  static zrrpc_test::ServerProcess* pages_server_;
  static zrrpc_test::ServerProcess* sample_server_;
  RpcConnection connection_;
  // Starting value for the call numbers; login is handed it as well.
  uint32_t xid_ = 100;
  std::string repository_;
};

zrrpc_test::QueryServers* ExecuteQueryOverTheWire::servers_ = nullptr;
zrrpc_test::ServerProcess* ExecuteQueryOverTheWire::pages_server_ = nullptr;
zrrpc_test::ServerProcess* ExecuteQueryOverTheWire::sample_server_ = nullptr;

// Four zero bytes, against 16 bytes for a real handle, so the size alone also tells whether a
// query goes on.
const std::string kNullHandle(4, '\0');

// The name is the database name and the number padded to eight digits, so item 25 is
// PAGES00000025. That takes 13 characters and the terminator, which fits the buffer of 16.
std::string item_name(int i) {
  char name[16];
  snprintf(name, sizeof name, "PAGES%08d", i);
  return name;
}

SHARED_CASE(ExecuteQueryOverTheWire, InlineDefinitionPagesToTheNullHandle) {
  const std::string tess = login(pages_server_, "QRY/PAGES", "tess", "pw-tess");
  // 17 rows in pages of 10 make one full page with a handle and a second one with 7 rows. The row
  // count is asked for once and must come with the first page alone.
  Page page = first(tess, 10,
                    request("Item", {"id", "Headline", "State"}, new_or_twenty(), "<CTG:enable-row-count/>"));
  ASSERT_FALSE(page.error) << page.failure.message;
  EXPECT_TRUE(page.has_count);
  EXPECT_EQ(page.count, 17);
  EXPECT_EQ(page.types, (std::vector<int32_t>{T::CTG_ID, T::CTG_SHORT_STRING, T::CTG_STATE_FIELD_TYPE}));
  EXPECT_EQ(page.names, (std::vector<std::string>{"id", "Headline", "State"}));
  EXPECT_TRUE(page.rows_follow);
  ASSERT_EQ(page.rows.size(), 10u);
  EXPECT_EQ(page.rows[0].number, 1);
  // A value is written as its type number, a colon and its text, and values are joined by bars.
  // The expectations in this file show 0 for integers, 2 for dates, 3 for texts and a lone dash
  // for a missing value.
  EXPECT_EQ(page.rows[0].values, "3:" + item_name(1) + "|3:Item 1|3:New");
  EXPECT_EQ(page.rows[0].record, "names:Item/" + item_name(1));
  // Item 2 is Done, so it is here only through the second half of the or filter.
  EXPECT_EQ(page.rows[1].values, "3:" + item_name(2) + "|3:Item 2|3:Done");
  ASSERT_EQ(page.handle.size(), 16u);

  std::vector<Row> rows = page.rows;
  // The bound of 100 rows ends the loop if the server went on handing out rows under a handle that
  // does not become null.
  while (page.handle != kNullHandle && rows.size() < 100) {
    page = next(tess, 10, page.handle);
    ASSERT_FALSE(page.error) << page.failure.message;
    EXPECT_FALSE(page.has_count);
    rows.insert(rows.end(), page.rows.begin(), page.rows.end());
  }
  // The size is asserted first because rows[16] is read below. Row 17 is item 25, as the filter
  // skips the Done items from 4 to 18.
  ASSERT_EQ(rows.size(), 17u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].number, static_cast<int32_t>(i + 1));
  EXPECT_EQ(rows[16].values, "3:" + item_name(25) + "|3:Item 25|3:New");

  // With a dbid column the rows name their records by ids.
  page = first(tess, 3,
               request("Item", {"dbid", "Headline"}, compare("Item", "is-equal", "Headline", "Item 4")));
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.types[0], T::CTG_DBID);
  EXPECT_EQ(page.rows[0].record.substr(0, 4), "ids:");
  // "0:<dbid>|3:Item 4": the dbid column is an integer, and the reference carries the same id.
  const std::string& values = page.rows[0].values;
  // A reference by ids reads "ids:", the record type's id, a slash and the record's id. With
  // values of "0:33|3:Item 4" the bar is at index 4, so substr(2, 2) gives "33", which must equal
  // the part of the reference after the slash.
  EXPECT_EQ(page.rows[0].record.substr(page.rows[0].record.find('/') + 1),
            values.substr(2, values.find('|') - 2));
  EXPECT_EQ(values.substr(0, 2), "0:");
  EXPECT_EQ(page.handle, kNullHandle);
}

SHARED_CASE(ExecuteQueryOverTheWire, OptionsShapeThePage) {
  const std::string tess = login(pages_server_, "QRY/PAGES", "tess", "pw-tess");
  struct Case {
    const char* what;
    std::string filter;
    std::string options;
    bool has_count;
    int32_t count;
    size_t columns;
    std::vector<int32_t> numbers;
  };
  // The filter new_or_twenty gives 17 rows, so a start at row 18 is one past the end and returns
  // an empty page, not an error. An end row of 0 means no end. Columns are expected only where
  // rows are returned. The last case has 12 Done items from row 3 on, which is exactly one page of
  // 10: its reply must already carry the null handle, with no empty page after it.
  const Case cases[] = {
      {"count only", new_or_twenty(), "<CTG:count-only/><CTG:enable-row-count/>", true, 17, 0, {}},
      {"start 5 end 7",
       new_or_twenty(),
       "<CTG:start-row>5</CTG:start-row><CTG:end-row>7</CTG:end-row>",
       false,
       0,
       3,
       {5, 6, 7}},
      {"start past the end",
       new_or_twenty(),
       "<CTG:start-row>18</CTG:start-row><CTG:end-row>0</CTG:end-row>",
       false,
       0,
       0,
       {}},
      {"no rows", compare("Item", "is-equal", "Headline", "none"), "<CTG:enable-row-count/>", true, 0, 0, {}},
      {"exactly a page",
       compare("Item", "is-equal", "State", "Done"),
       "<CTG:start-row>3</CTG:start-row><CTG:end-row>0</CTG:end-row>",
       false,
       0,
       3,
       {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    Page page = first(tess, 10, request("Item", {"id", "Headline", "State"}, c.filter, c.options));
    ASSERT_FALSE(page.error) << c.what << ": " << page.failure.message;
    EXPECT_EQ(page.has_count, c.has_count) << c.what;
    EXPECT_EQ(page.count, c.count) << c.what;
    EXPECT_EQ(page.types.size(), c.columns) << c.what;
    // The flag is TRUE even for an empty page, so a client must read on to the end mark of the
    // rows instead of taking the flag as a promise of rows.
    EXPECT_TRUE(page.rows_follow) << c.what;
    std::vector<int32_t> numbers;
    for (const Row& row : page.rows) numbers.push_back(row.number);
    EXPECT_EQ(numbers, c.numbers) << c.what;
    EXPECT_EQ(page.handle, kNullHandle) << c.what;
  }
}

// Pages of any size, from any start row to any end row, hand out each row once, in order, with its values,
// whether the server reads the rows of a page in runs (texts alone) or one by one (with a date).
SHARED_CASE(ExecuteQueryOverTheWire, PagesOfAnySizeHandOutEachRowOnce) {
  const std::string tess = login(pages_server_, "QRY/RUNS", "tess", "pw-tess");
  struct Case {
    std::vector<std::string> columns;
    int page_size;
    int start;  // 0: from the first row
    int end;    // 0: to the last row
  };
  const std::vector<std::string> texts = {"id", "Headline"};
  const std::vector<std::string> dated = {"id", "Headline", "When"};
  // The sizes 31, 32 and 33 lie on either side of a power of two, 1 makes a call per row, 70 fits
  // the table exactly and 100 exceeds it. Rows 30 to 66 are 37 rows: four pages of 10, 10, 10 and
  // 7, or a single page of 40. Starting at row 5 leaves 66 rows, so a page of 64 is followed by
  // one of 2. Rows 3 to 40 in pages of 7 end with a page of 3.
  const Case cases[] = {
      {texts, 1, 0, 0},  {texts, 31, 0, 0},  {texts, 32, 0, 0},   {texts, 33, 0, 0},
      {texts, 70, 0, 0}, {texts, 100, 0, 0}, {texts, 10, 30, 66}, {texts, 40, 30, 66},
      {texts, 64, 5, 0}, {dated, 33, 0, 0},  {dated, 7, 3, 40},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.columns.size()) + " columns, pages of " +
                             std::to_string(c.page_size) + ", rows " + std::to_string(c.start) + " to " +
                             std::to_string(c.end);
    // No option is sent for a start of 0, because the server refuses a start-row of 0. Whenever a
    // start is given the end is sent with it, and an end of 0 then means up to the last row.
    const std::string options = c.start == 0 ? std::string()
                                             : "<CTG:start-row>" + std::to_string(c.start) +
                                                   "</CTG:start-row><CTG:end-row>" + std::to_string(c.end) +
                                                   "</CTG:end-row>";
    Page page = first(tess, c.page_size, request("Entry", c.columns, "", options));
    ASSERT_FALSE(page.error) << what << ": " << page.failure.message;
    std::vector<Row> rows = page.rows;
    size_t pages = 1;
    // Pages of one row need 70 calls, the largest number here, so the bound lets that case finish
    // and still stops a query that does not end. A page that is followed by another must be full.
    while (page.handle.size() == 16 && pages <= 70) {
      EXPECT_EQ(page.rows.size(), static_cast<size_t>(c.page_size)) << what;
      page = next(tess, c.page_size, page.handle);
      ASSERT_FALSE(page.error) << what << ": " << page.failure.message;
      rows.insert(rows.end(), page.rows.begin(), page.rows.end());
      ++pages;
    }
    EXPECT_EQ(page.handle, kNullHandle) << what;
    const int from = c.start == 0 ? 1 : c.start;
    const int to = c.end == 0 ? 70 : c.end;
    // The index into rows below depends on this size.
    ASSERT_EQ(rows.size(), static_cast<size_t>(to - from + 1)) << what;
    // Row numbers count from the start of the whole result, so a query starting at row 30 numbers
    // its first row 30. The requests give no sort, and row i is expected to be entry i.
    for (int i = from; i <= to; ++i) {
      const Row& row = rows[static_cast<size_t>(i - from)];
      char name[16];
      snprintf(name, sizeof name, "RUNS%08d", i);
      std::string values =
          "3:" + std::string(name) + "|" + (i % 5 == 0 ? "-" : "3:Entry " + std::to_string(i));
      if (c.columns.size() == 3) {
        // The stored "2024-01-09 10:00:00" comes back in the form "2024-01-09T10:00:00Z".
        values +=
            std::string("|2:2024-01-") + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T10:00:00Z";
      }
      EXPECT_EQ(row.number, i) << what;
      EXPECT_EQ(row.values, values) << what;
      EXPECT_EQ(row.record, "names:Entry/" + std::string(name)) << what;
    }
  }
}

SHARED_CASE(ExecuteQueryOverTheWire, AnAbandonedQueryIsDeletedAndItsHandleRefused) {
  const std::string tess = login(pages_server_, "QRY/PAGES", "tess", "pw-tess");
  // One row out of 25 leaves the query open, so there is a state item to delete.
  Page page = first(tess, 1, request("Item", {"id"}, ""));
  ASSERT_EQ(page.handle.size(), 16u);
  RpcReply reply;
  // The assertion covers the call itself. That the item is gone is shown by the next request,
  // which is refused with reason 40.
  ASSERT_TRUE(connection_.call(++xid_, zrrpc_test::kProcDeleteState,
                               zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(page.handle)}),
                               reply));
  page = next(tess, 1, page.handle);
  ASSERT_TRUE(page.error);
  EXPECT_EQ(page.failure.reason, 40);
  // A handle of another kind of item is no query to continue.
  page = next(tess, 1, tess);
  ASSERT_TRUE(page.error);
  EXPECT_EQ(page.failure.reason, 40);
  EXPECT_EQ(page.failure.message, "");
}

SHARED_CASE(ExecuteQueryOverTheWire, LockedByIsTextFromFeatureLevelSeven) {
  struct Case {
    const char* database;
    int32_t tag;
    std::string value;
  };
  // The field is declared the same way in both databases and both hold one record with the value
  // 7, so the filter finds one row in each. Only the tag and the type of the returned value
  // differ: text at level 7, integer at level 5.
  const Case cases[] = {
      {"QRY/PAGES", T::CTG_SHORT_STRING, "3:7"},
      {"QRY/OLDFL", T::CTG_INT, "0:7"},
  };
  for (const Case& c : cases) {
    const std::string tess = login(pages_server_, c.database, "tess", "pw-tess");
    Page page = first(tess, 5, request("Item", {"locked_by"}, compare("Item", "is-equal", "locked_by", "7")));
    ASSERT_FALSE(page.error) << c.database << ": " << page.failure.message;
    EXPECT_EQ(page.types, std::vector<int32_t>{c.tag}) << c.database;
    ASSERT_EQ(page.rows.size(), 1u) << c.database;
    EXPECT_EQ(page.rows[0].values, c.value) << c.database;
  }
}

SHARED_CASE(ExecuteQueryOverTheWire, RefusedRequests) {
  const std::string tess = login(pages_server_, "QRY/PAGES", "tess", "pw-tess");
  std::string deep;
  // The innermost expression is valid and its 65 wrappers are properly closed, so the depth is
  // what the server objects to.
  for (int i = 0; i < 65; ++i) deep += "<CTG:filtering-expression><CTG:and/>";
  deep += compare("Item", "is-equal", "Headline", "x");
  for (int i = 0; i < 65; ++i) deep += "</CTG:filtering-expression>";
  struct Case {
    const char* what;
    std::string request;
    int32_t reason;
    std::string message;
    int32_t causes;
  };
  // The two filter errors come back with reason 35 and a nested cause, the others with reason 4
  // and none. The end row of 4 is just below the start row of 5, the nearest pair that is out of
  // order.
  const Case cases[] = {
      {"bad filter", request("Item", {"id"}, "<CTG:filtering-expression/>"), 35, "", 1},
      {"nesting 65 deep", request("Item", {"id"}, deep), 35, "", 1},
      {"no display fields", request("Item", {}, ""), 4, "TXLSV0968E This query has no display fields.", 0},
      {"start row 0", request("Item", {"id"}, "", "<CTG:start-row>0</CTG:start-row>"), 4, "TXLSV0729E", 0},
      {"end before start",
       request("Item", {"id"}, "", "<CTG:start-row>5</CTG:start-row><CTG:end-row>4</CTG:end-row>"), 4,
       "TXLSV0804E", 0},
      {"bad option",
       request("Item", {"id"}, "",
               "<CTG:result-set-options><CTG:max-result-set-rows>-1"
               "</CTG:max-result-set-rows></CTG:result-set-options>"),
       4, "TXLSV0851E", 0},
  };
  for (const Case& c : cases) {
    Page page = first(tess, 10, c.request);
    ASSERT_TRUE(page.error) << c.what;
    EXPECT_EQ(page.failure.reason, c.reason) << c.what;
    // Only as many characters are compared as the case gives, so a bare code such as TXLSV0729E
    // matches whatever text follows it. An empty message compares nothing, which leaves the reason
    // and the number of causes to check the two filter cases.
    EXPECT_EQ(page.failure.message.substr(0, c.message.size()), c.message)
        << c.what << ": " << page.failure.message;
    EXPECT_EQ(page.failure.cause_count, c.causes) << c.what;
  }

  // A database whose soft limit is above its hard one refuses every query before it runs: a generated one
  // and the sample's sandbox.
  struct Limits {
    zrrpc_test::ServerProcess* server;
    const char* database;
    const char* user;
    const char* password;
    const char* type;
  };
  const Limits limits[] = {
      {pages_server_, "QRY/LIMITS", "tess", "pw-tess", "Item"},
      {sample_server_, "SAMPL/SANDB", "admin", "sample-admin", "Note"},
  };
  for (const Limits& l : limits) {
    // The login comes before the request is built, since it sets the repository that the request
    // names.
    const std::string session = login(l.server, l.database, l.user, l.password);
    RpcReply reply;
    // The reply is read by hand here: its first word must be 1, the TRUE that marks an error, and
    // the error body follows at once, with no header before it.
    ASSERT_TRUE(connection_.call(
        ++xid_, kProcExecuteQuery,
        header(session).i32(10).boolean(false).boolean(false).string(request(l.type, {"id"}, "")).bytes(),
        reply));
    XdrReader in(reply.results);
    ASSERT_EQ(in.u32(), 1u) << l.database;
    ErrorBody e = zrrpc_test::read_error_body(in);
    EXPECT_EQ(e.reason, 4) << l.database;
    EXPECT_EQ(e.message, "TXLSV0967E Resultset Soft Limit (200) is greater than Hard Limit (100).")
        << l.database;
  }
}

SHARED_CASE(ExecuteQueryOverTheWire, DeclaredSqlRunsOnlyThroughTheReadOnlyGuard) {
  const auto with_sql = [this](const std::string& sql) {
    std::string xml = request("Item", {"id"}, "");
    // The definition of the id column has a closing tag of the same name, so the search runs from
    // the end to find the one that closes the query. Replacing zero characters there inserts the
    // SQL as its last child.
    return xml.replace(xml.rfind("</CTG:definition>"), 0, "<CTG:sql>" + sql + "</CTG:sql>");
  };
  // Without the raw SQL writer right the definition is refused.
  const std::string tess = login(pages_server_, "QRY/PAGES", "tess", "pw-tess");
  // The statement is a plain read of a visible type, so the refusal comes from the missing right.
  // It arrives with reason 35, whereas SQL refused by the guard below gives reason 40.
  Page page = first(tess, 10, with_sql("SELECT id FROM item"));
  ASSERT_TRUE(page.error);
  EXPECT_EQ(page.failure.reason, 35);

  const std::string sql = login(pages_server_, "QRY/PAGES", "sql", "pw-sql");
  // The comparison sign is escaped because the SQL is pasted into XML. The definition lists id
  // alone, yet three columns come back: they follow the result of the SQL. Here dbid is typed as
  // an ordinary integer, unlike the dbid column of an inline definition.
  page =
      first(sql, 30, with_sql("SELECT dbid, id, Headline FROM item WHERE locked_by &lt;= 3 ORDER BY dbid"));
  ASSERT_FALSE(page.error) << page.failure.message;
  EXPECT_EQ(page.types, (std::vector<int32_t>{T::CTG_INT, T::CTG_SHORT_STRING, T::CTG_SHORT_STRING}));
  ASSERT_EQ(page.rows.size(), 3u);
  // The dbid is chosen by the store, so the comparison starts at the first bar. A dbid column in
  // the result is enough for the row to name its record by ids.
  EXPECT_EQ(page.rows[2].values.substr(page.rows[2].values.find('|')), "|3:" + item_name(3) + "|3:Item 3");
  EXPECT_EQ(page.rows[2].record.substr(0, 4), "ids:");

  struct Case {
    const char* what;
    std::string sql;
  };
  // This user does hold the right to declare SQL, so what is tested is the guard on the statement
  // itself. The third case begins with a permitted query, so looking at the first statement alone
  // would let the DELETE through.
  const Case cases[] = {
      {"delete", "DELETE FROM entity"},
      {"attach", "ATTACH DATABASE 'x.db' AS x"},
      {"two statements", "SELECT id FROM item; DELETE FROM entity"},
      {"a table behind the views", "SELECT name FROM entity"},
      {"a pragma", "PRAGMA table_info(entity)"},
  };
  for (const Case& c : cases) {
    page = first(sql, 10, with_sql(c.sql));
    ASSERT_TRUE(page.error) << c.what;
    EXPECT_EQ(page.failure.reason, 40) << c.what;
    EXPECT_EQ(page.failure.message.substr(0, 10), "TXLSV0789E") << c.what << ": " << page.failure.message;
  }
  // Nothing changed.
  page = first(tess, 30, request("Item", {"id"}, "", "<CTG:enable-row-count/>"));
  // 25 items are still counted after the refused DELETE statements.
  EXPECT_EQ(page.count, 25);
}

// The guard lets a query read the views of the record types the user may see and nothing else, however the
// query names a table, and bounds the blobs it may make of nothing.
SHARED_CASE(ExecuteQueryOverTheWire, DeclaredSqlReadsOnlyItsViewsAndMakesNoLargeBlobs) {
  const std::string sql = login(pages_server_, "QRY/GUARD", "sql", "pw-sql");
  // The inline definition is for Open in each case, and the SQL put into it decides what is read.
  const auto run = [&](const std::string& text) {
    std::string xml = request("Open", {"id"}, "");
    return first(sql, 10, xml.replace(xml.rfind("</CTG:definition>"), 0, "<CTG:sql>" + text + "</CTG:sql>"));
  };
  // The largest blob allowed is 1048576 bytes. The cases test that size and one byte more for both
  // blob functions.
  const std::string max = std::to_string(1 << 20);
  const std::string over = std::to_string((1 << 20) + 1);
  struct Case {
    const char* what;
    std::string sql;
    const char* value;  // the one value of the one row; null: refused
  };
  // The first two cases read the empty view and give 0, while naming the schema main reaches for
  // the table itself and is refused, directly or inside a subquery. The user sql is not in the
  // insiders group, so Hidden is refused too. A hex text of the 2000000000-byte blob would be
  // twice as long. A negative size gives one random byte but no zero bytes, hence "1/0".
  const Case cases[] = {
      {"the view", "SELECT count(*) FROM field_value", "0"},
      // The connection's temporary schema is "pg_temp" on PostgreSQL.
      {"the view by its schema",
       std::string("SELECT count(*) FROM ") + (zrstore::TestHome::on_postgres() ? "pg_temp" : "temp") +
           ".field_value",
       "0"},
      {"the table that bears the view's name", "SELECT value FROM main.field_value", nullptr},
      {"the same table in a subquery", "SELECT (SELECT group_concat(value) FROM main.field_value)", nullptr},
      {"the type the user may not see", "SELECT count(*) FROM Hidden", nullptr},
      {"the largest random blob", "SELECT length(randomblob(" + max + "))", "1048576"},
      {"a larger random blob", "SELECT length(randomblob(" + over + "))", nullptr},
      {"the largest zero blob", "SELECT length(zeroblob(" + max + "))", "1048576"},
      {"a larger zero blob", "SELECT length(zeroblob(" + over + "))", nullptr},
      {"a zero blob made whole", "SELECT length(hex(zeroblob(2000000000)))", nullptr},
      {"small blobs", "SELECT length(randomblob(-5)) || '/' || length(zeroblob(-5))", "1/0"},
  };
  for (const Case& c : cases) {
    Page page = run(c.sql);
    if (c.value == nullptr) {
      EXPECT_TRUE(page.error) << c.what << ": " << (page.rows.empty() ? "" : page.rows[0].values);
      EXPECT_EQ(page.failure.reason, 40) << c.what;
      EXPECT_EQ(page.failure.message.substr(0, 10), "TXLSV0789E") << c.what << ": " << page.failure.message;
    } else {
      EXPECT_FALSE(page.error) << c.what << ": " << page.failure.message;
      EXPECT_EQ(page.rows.size(), 1u) << c.what;
      if (page.rows.size() == 1) {
        // The part up to the colon is the type number and is dropped, so the same table serves
        // counts, lengths and texts.
        EXPECT_EQ(page.rows[0].values.substr(page.rows[0].values.find(':') + 1), c.value) << c.what;
      }
    }
  }
}

SHARED_CASE(ExecuteQueryOverTheWire, StoredQueriesByPathWithPromptedParameters) {
  const std::string alice = login(sample_server_, "SAMPL/DEFCT", "alice", "sample-alice");
  // No definition is sent: the target names the stored query by its path, and the columns of the
  // reply are those stored with it.
  Page page =
      first(alice, 10, options_only(""), zrrpc_test::target_by_names(36, {"Personal Queries/My Defects"}));
  ASSERT_FALSE(page.error) << page.failure.message;
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].values, "3:DEFCT00000001|3:Server crashes on an empty request");
  EXPECT_EQ(page.rows[0].record, "names:Defect/DEFCT00000001");

  // A family query: each row names its record by its own record type's id; bob may not see incidents.
  page = first(alice, 30, request("AllIssues", {"dbid", "id", "record_type"}, "", "", "Defect"));
  ASSERT_FALSE(page.error) << page.failure.message;
  ASSERT_EQ(page.rows.size(), 26u);
  EXPECT_EQ(page.rows[3].values.substr(page.rows[3].values.rfind('|')), "|3:Incident");
  // The text before the slash holds the record type's id. Row 1 and the incident in row 4 must
  // differ there, so the id is taken per row and not once for the family.
  EXPECT_NE(page.rows[0].record.substr(0, page.rows[0].record.find('/')),
            page.rows[3].record.substr(0, page.rows[3].record.find('/')));

  const std::string bob = login(sample_server_, "SAMPL/DEFCT", "bob", "sample-bob");
  // The same request gives bob one row fewer, without an error: a record he may not see is left
  // out.
  page = first(bob, 30, request("AllIssues", {"id"}, "", "", "Defect"));
  EXPECT_EQ(page.rows.size(), 25u);
  const std::string bobs = zrrpc_test::target_by_names(36, {"Personal Queries/Drafts/Bob's Query"});
  const auto param = [](const std::string& inner) { return "<CTG:param>" + inner + "</CTG:param>"; };
  struct Case {
    const char* what;
    std::string parameters;
    int32_t reason;  // 0: rows
    std::string message;
    size_t rows;
  };
  // Bob's Query has two prompts. A param may carry values alone, or an operator with as many
  // values as it takes: is-in-set has two here, while is-between with one is refused. The message
  // for two operators counts params from 0. An empty param still counts as supplied, so one filled
  // and two empty ones make three.
  const Case cases[] = {
      {"both values",
       param("<CTG:constant-value>4-Low</CTG:constant-value>") +
           param("<CTG:constant-value>Typo</CTG:constant-value>"),
       0, "", 1},
      {"in set",
       param("<CTG:is-in-set/><CTG:constant-value>4-Low</CTG:constant-value><CTG:constant-value>"
             "3-Medium</CTG:constant-value>") +
           param("<CTG:constant-value>e</CTG:constant-value>"),
       0, "", 2},
      {"between with one value", param("<CTG:is-between/><CTG:constant-value>1</CTG:constant-value>"), 57,
       "TXLSV0722E Supplied number of values, 1, is incorrect for operator is-between", 0},
      {"two operators", param("<CTG:is-equal/><CTG:is-not-equal/>"), 4,
       "TXLSV0730E Multiple comparison operators supplied for param 0", 0},
      {"one too many", param("<CTG:constant-value>4-Low</CTG:constant-value>") + param("") + param(""), 57,
       "TXLSV0731E Query required 2 parameter(s), 3 supplied", 0},
  };
  for (const Case& c : cases) {
    page = first(bob, 10, options_only("<CTG:parameters>" + c.parameters + "</CTG:parameters>"), bobs);
    if (c.reason == 0) {
      ASSERT_FALSE(page.error) << c.what << ": " << page.failure.message;
      EXPECT_EQ(page.rows.size(), c.rows) << c.what;
    } else {
      ASSERT_TRUE(page.error) << c.what;
      EXPECT_EQ(page.failure.reason, c.reason) << c.what;
      EXPECT_EQ(page.failure.message, c.message) << c.what;
    }
  }
}

// Follows a query's pages to the null handle; answers every row, and the first page's count.
std::vector<Row> all_rows(const std::function<Page(const std::string&)>& next_page, Page page,
                          int32_t* count = nullptr) {
  // The first page is passed in already fetched. The count is -1 when that page carries none,
  // which keeps it apart from a count of 0.
  if (count != nullptr) *count = page.has_count ? page.count : -1;
  std::vector<Row> rows;
  // At most 100 pages are followed. An error is recorded as a failure and ends the loop, because
  // such a page has no handle worth sending back; the rows gathered so far are still returned.
  for (int pages = 0; pages < 100; ++pages) {
    EXPECT_FALSE(page.error) << page.failure.message;
    if (page.error) break;
    rows.insert(rows.end(), page.rows.begin(), page.rows.end());
    if (page.handle == kNullHandle || page.handle.empty()) break;
    page = next_page(page.handle);
  }
  return rows;
}

SHARED_CASE(ExecuteQueryOverTheWire, PublicQueriesOfTheSamplePageByPathForEveryReader) {
  // alice administers the public folder, bob only reads it: both name its queries by path.
  struct Case {
    const char* user;
    const char* path;
    int32_t rows;
    std::string fourth;  // the fourth row's values
    std::string fourth_record;
  };
  // In the family query alice's fourth row is the incident. For bob the next record moves up into
  // row 4, and the check on the numbers below shows that the hidden record leaves no gap in his
  // count from 1 to 25.
  const Case cases[] = {
      {"alice", "Public Queries/All Defects", 25,
       "3:DEFCT00000010|3:Button labels cut off in the toolbar|3:Submitted", "names:Defect/DEFCT00000010"},
      {"bob", "Public Queries/All Defects", 25,
       "3:DEFCT00000010|3:Button labels cut off in the toolbar|3:Submitted", "names:Defect/DEFCT00000010"},
      // The stored family query: the managers' incident is alice's alone.
      {"alice", "Public Queries/All Issues", 26, "3:DEFCT00000004|3:Incident",
       "names:Incident/DEFCT00000004"},
      {"bob", "Public Queries/All Issues", 25, "3:DEFCT00000010|3:Defect", "names:Defect/DEFCT00000010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.path);
    const std::string session = login(sample_server_, "SAMPL/DEFCT", c.user, std::string("sample-") + c.user);
    Page page = first(session, 10, options_only("<CTG:enable-row-count/>"),
                      zrrpc_test::target_by_names(36, {c.path}));
    ASSERT_FALSE(page.error) << page.failure.message;
    EXPECT_EQ(page.rows.size(), 10u);
    int32_t count = 0;
    // The lambda sends the later calls with the session and page size of the first one. 25 rows
    // arrive as 10, 10 and 5, and 26 as 10, 10 and 6.
    const std::vector<Row> rows =
        all_rows([&](const std::string& handle) { return next(session, 10, handle); }, page, &count);
    EXPECT_EQ(count, c.rows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(rows[3].values, c.fourth);
    EXPECT_EQ(rows[3].record, c.fourth_record);
  }
}

SHARED_CASE(ExecuteQueryOverTheWire, LockedByOfTheSampleIsTextFromFeatureLevelSeven) {
  // DEFCT is of feature level 7, TASKS of level 5; one record of each is locked by 7.
  struct Case {
    const char* database;
    const char* type;
    int32_t tag;
    std::string value;
  };
  // The tag and the value form depend on the feature level here as in the generated databases,
  // this time with the sample's own record types.
  const Case cases[] = {
      {"SAMPL/DEFCT", "Defect", T::CTG_SHORT_STRING, "3:7"},
      {"SAMPL/TASKS", "Task", T::CTG_INT, "0:7"},
  };
  for (const Case& c : cases) {
    const std::string alice = login(sample_server_, c.database, "alice", "sample-alice");
    Page page =
        first(alice, 5, request(c.type, {"locked_by"}, compare(c.type, "is-equal", "locked_by", "7")));
    ASSERT_FALSE(page.error) << c.database << ": " << page.failure.message;
    EXPECT_EQ(page.types, std::vector<int32_t>{c.tag}) << c.database;
    ASSERT_EQ(page.rows.size(), 1u) << c.database;
    EXPECT_EQ(page.rows[0].values, c.value) << c.database;
  }
}

// Runs the cases declared above as one test, between the start and the end of the shared servers.
SHARED_CASES_TEST(ExecuteQueryOverTheWire);

}  // namespace
