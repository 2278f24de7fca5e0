// zr_get_my_activity_list through the real program: the synthesized query over a generated installation,
// stored activity queries of the sample (personal before public) and the refusal of other prompts.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/zrstore/store/test_home.h"

using zrrpc_test::Page;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrWriter;

namespace {

// The procedure number that each activity list call in these tests carries.
constexpr uint32_t kProcActivityList = 22;
// A page with this handle has no successor, which is how all_rows knows to stop. The count is
// given because a literal of zero bytes would be taken as empty.
const std::string kNullHandle(4, '\0');

// owner fills two fields, Owner and, with "site-" in front, orln_mastership, so a test can tell
// the mastership value from the owner.
struct Activity {
  const char* headline;
  const char* owner;
  const char* state;
  const char* project;  // "" none
  const char* stream;
};

// una's activities and one of ned's; mal and sam keep personal activity queries with other prompts.
std::string activity_fixture() {
  // Each headline says what sets the record apart. For una with P1 and S1 the synthesized query
  // finds A1, A2 and A5: a record without a project or stream fits whatever value is asked for,
  // while A3 drops out by its state, A4 by its project, A6 by its stream and A7 by its owner.
  const Activity activities[] = {
      {"A1 right project and stream", "una", "Active", "P1", "S1"},
      {"A2 ready without stream", "una", "Ready", "P1", ""},
      {"A3 complete", "una", "Complete", "P1", "S1"},
      {"A4 other project", "una", "Active", "P2", "S1"},
      {"A5 no project or stream", "una", "Active", "", ""},
      {"A6 other stream", "una", "Ready", "P1", "S2"},
      {"A7 someone else's", "ned", "Active", "P1", "S1"},
  };
  std::string records;
  for (const Activity& a : activities) {
    // The texts go into the XML unescaped, so a headline must not contain '<' or '&'.
    records += std::string("<record type=\"Act\" state=\"Open\"><value field=\"Headline\">") + a.headline +
               "</value><value field=\"Owner\">" + a.owner + "</value><value field=\"am_statetype\">" +
               a.state + "</value><value field=\"orln_mastership\">site-" + a.owner + "</value>";
    // An empty project or stream leaves out the whole value element, so the record has no such
    // value instead of an empty one.
    if (*a.project) records += std::string("<value field=\"oxa_project\">") + a.project + "</value>";
    if (*a.stream) records += std::string("<value field=\"oxa_stream_object\">") + a.stream + "</value>";
    records += "</record>";
  }
  // Puts a query into the personal folder of `owner`. Both users' queries have the same name and
  // differ only by that folder. The query definition is XML itself and travels inside CDATA as
  // plain text, so the filter must not contain "]]>".
  const auto stored = [](const std::string& owner, const std::string& filter) {
    return "<folder name=\"Personal Queries\" top=\"personal\" owner=\"" + owner +
           "\"><query name=\"OXACustomQuery1\" record-type=\"All_OXA_Activities\"><![CDATA[<query-def "
           "primary=\"All_OXA_Activities\"><display field=\"Headline\"/><filter bool=\"1\">" +
           filter + "</filter></query-def>]]></query></folder>";
  };
  // Fixed to una although the queries belong to mal and sam, so what sam's query finds are una's
  // records.
  const std::string owner = "<compare field=\"Owner\" op=\"1\"><value>una</value></compare>";
  // ACT holds the records and the stored queries; una and ned have none there. NOACT is left
  // empty, so it lacks the record family the synthesized query needs. sam's filter prompts for the
  // stream before the project, and mal's second prompt is on Headline, which is not one of the two
  // permitted fields.
  return "<installation><dbset name=\"OXA\"><userdb name=\"ACT\">"
         "<record-type name=\"Act\" kind=\"stateful\"><state name=\"Open\"/>"
         "<field name=\"Headline\" type=\"short-string\"/><field name=\"Owner\" type=\"short-string\"/>"
         "<field name=\"am_statetype\" type=\"statetype\"/><field name=\"oxa_project\" "
         "type=\"short-string\"/>"
         "<field name=\"oxa_stream_object\" type=\"short-string\"/>"
         "<field name=\"orln_mastership\" type=\"short-string\"/>"
         "<action name=\"Submit\" type=\"submit\" to=\"Open\"/></record-type>"
         "<record-family name=\"All_OXA_Activities\"><member record-type=\"Act\"/></record-family>" +
         records + "<workspace>" +
         stored("mal", owner +
                           "<compare field=\"oxa_project\" op=\"1\" prompt=\"Enter oxa_project\"/>"
                           "<compare field=\"Headline\" op=\"7\" prompt=\"Words?\"/>") +
         stored("sam", owner +
                           "<compare field=\"oxa_stream_object\" op=\"1\" prompt=\"Stream?\"/>"
                           "<compare field=\"oxa_project\" op=\"1\" prompt=\"Project?\"/>") +
         "</workspace></userdb>"
         "<userdb name=\"NOACT\"/>"
         "<user login=\"una\" password=\"pw\" subscribe-all=\"true\"/>"
         "<user login=\"ned\" password=\"pw\" subscribe-all=\"true\"/>"
         "<user login=\"mal\" password=\"pw\" subscribe-all=\"true\"/>"
         "<user login=\"sam\" password=\"pw\" subscribe-all=\"true\"/>"
         "</dbset></installation>";
}

class ActivityListOverTheWire : public ::testing::Test {
 protected:
  // Runs once for the suite, so its tests share the same servers; they only log in and read lists.
  // The two server pointers come from servers_ and are valid only as long as it lives.
  static void SetUpTestSuite() {
    servers_ = new zrrpc_test::QueryServers(activity_fixture());
    oxa_server_ = servers_->generated();
    sample_server_ = servers_->sample();
  }

  // Deletes only servers_; the pointers obtained from it are not deleted separately and must not
  // be used afterwards.
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  // Returns the session text that the later calls wrap with handle_of. The login goes over the
  // same connection as the calls that follow.
  std::string login(zrrpc_test::ServerProcess* server, const std::string& repository, const std::string& user,
                    const std::string& password) {
    return zrrpc_test::QueryServers::login(connection_, xid_, server, {repository, user, password});
  }

  // XDR carries no field names, so the order of these writes is the message layout and must not
  // change. `returning` decides how `tail` is built: project and stream for a first page, the
  // handle of the previous page for a later one. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value; a failed call therefore still goes on to read the
  // page.
  Page call(const std::string& session, int32_t page_size, bool returning, const std::string& tail) {
    XdrWriter w;
    w.u32(0)
        .raw(zrrpc_test::handle_of(session))
        .string("en_US")
        .i32(7)
        .i32(page_size)
        .boolean(returning)
        .raw(tail);
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, kProcActivityList, w.bytes(), reply));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    Page page = zrrpc_test::read_page(reply.results);
    EXPECT_TRUE(page.well_formed);
    return page;
  }

  Page first(const std::string& session, int32_t page_size, const std::string& project,
             const std::string& stream) {
    return call(session, page_size, false, XdrWriter().string(project).string(stream).bytes());
  }

  // Project and stream are not sent again; the handle alone identifies the running query.
  Page next(const std::string& session, int32_t page_size, const std::string& handle) {
    return call(session, page_size, true, zrrpc_test::handle_of(handle));
  }

  // Every row of the query, page by page; the headline is the second value ("3:<id>|3:<headline>|...").
  std::vector<std::string> all_rows(const std::string& session, int32_t page_size, const std::string& project,
                                    const std::string& stream, size_t* pages = nullptr) {
    std::vector<std::string> rows;
    Page page = first(session, page_size, project, stream);
    size_t count = 1;
    // A page's rows are collected before the stop test, so the last page counts as well. Three
    // matches at page size 2 give two rows with a handle, then one row with the null handle, and
    // count ends at 2. The limit on count ends the loop even if a server never sends the null
    // handle.
    for (;;) {
      EXPECT_FALSE(page.error) << page.failure.message;
      for (const zrrpc_test::Row& row : page.rows) rows.push_back(row.values);
      if (page.error || page.handle == kNullHandle || count > 20) break;
      page = next(session, page_size, page.handle);
      ++count;
    }
    if (pages) *pages = count;
    return rows;
  }

  // Static because SetUpTestSuite runs before a fixture object exists. connection_ and xid_ belong
  // to each test, so no test depends on the calls of another.
  static zrrpc_test::QueryServers* servers_;
  static zrrpc_test::ServerProcess* oxa_server_;
  static zrrpc_test::ServerProcess* sample_server_;
  RpcConnection connection_;
  uint32_t xid_ = 700;
};

zrrpc_test::QueryServers* ActivityListOverTheWire::servers_ = nullptr;
zrrpc_test::ServerProcess* ActivityListOverTheWire::oxa_server_ = nullptr;
zrrpc_test::ServerProcess* ActivityListOverTheWire::sample_server_ = nullptr;

// Skips the '|' and the "3:" tag after it. In "3:7|3:Fix|3:x" the bars are at 3 and 9, so 3 units
// are taken from position 6: "Fix". A headline that contains '|' would be cut short.
std::string headline_of(const std::string& values) {
  const size_t first = values.find('|');
  const size_t second = values.find('|', first + 1);
  return values.substr(first + 3, second - first - 3);
}

TEST_F(ActivityListOverTheWire, WithoutAStoredQueryTheSynthesizedQueryRunsInPages) {
  const std::string una = login(oxa_server_, "OXA/ACT", "una", "pw");
  Page page = first(una, 2, "P1", "S1");
  ASSERT_FALSE(page.error) << page.failure.message;
  EXPECT_EQ(page.names, (std::vector<std::string>{"id", "Headline", "orln_mastership"}));
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[0].record.substr(0, 10), "names:Act/");
  // A full 16-byte handle instead of the 4-byte null one: una has three matches and the page holds
  // two, so another page must follow.
  ASSERT_EQ(page.handle.size(), 16u);

  size_t pages = 0;
  std::vector<std::string> rows = all_rows(una, 2, "P1", "S1", &pages);
  EXPECT_EQ(pages, 2u);
  // Collected in a set, so the order of the rows is not part of the check.
  std::set<std::string> headlines;
  for (const std::string& row : rows) headlines.insert(headline_of(row));
  EXPECT_EQ(headlines, (std::set<std::string>{"A1 right project and stream", "A2 ready without stream",
                                              "A5 no project or stream"}));
  // orln_mastership is the third value of a row. The first row will do, since each match belongs
  // to una.
  EXPECT_NE(rows[0].find("|3:site-una"), std::string::npos) << rows[0];

  struct Case {
    const char* project;
    const char* stream;
    std::set<std::string> headlines;
  };
  // With P1 and S2, A6 replaces A1, while A2 and A5 stay because they name no stream. Empty texts
  // do not mean "any": only A5, with neither project nor stream, is found.
  const Case cases[] = {
      {"P2", "S1", {"A4 other project", "A5 no project or stream"}},
      {"P1", "S2", {"A2 ready without stream", "A5 no project or stream", "A6 other stream"}},
      {"", "", {"A5 no project or stream"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> found;
    for (const std::string& row : all_rows(una, 10, c.project, c.stream)) found.insert(headline_of(row));
    EXPECT_EQ(found, c.headlines) << c.project << "/" << c.stream;
  }

  // A database without the activity family cannot synthesize the query.
  const std::string elsewhere = login(oxa_server_, "OXA/NOACT", "una", "pw");
  page = first(elsewhere, 10, "P1", "S1");
  ASSERT_TRUE(page.error);
  // The failure comes back inside a well-formed page, not as an RPC error; call() has already
  // checked that the RPC itself was accepted.
  EXPECT_EQ(page.failure.reason, 40);
  EXPECT_EQ(page.failure.message,
            "TXLSV0769E Internal Error: Could not find \"All_OXA_Activities\" record type");
}

TEST_F(ActivityListOverTheWire, StoredQueriesTakeTheirPromptsInOrderOrAreRefused) {
  // sam's query prompts for the stream first: the stream value fills it.
  const std::string sam = login(oxa_server_, "OXA/ACT", "sam", "pw");
  // sam's query shows only the headline, so a row is just "3:<headline>" and substr(2) is enough;
  // headline_of expects an id in front. Had the two values been swapped, the stream would be
  // compared with P1 and nothing would match. A2, which has no stream, is not found here, unlike
  // with the synthesized query.
  std::set<std::string> found;
  for (const std::string& row : all_rows(sam, 10, "P1", "S2")) found.insert(row.substr(2));
  EXPECT_EQ(found, (std::set<std::string>{"A6 other stream"}));

  const std::string mal = login(oxa_server_, "OXA/ACT", "mal", "pw");
  // The first prompt, for the project, is acceptable, but the second one is not, and that refuses
  // the whole query. The server does not fall back to the synthesized query, which would have run
  // for a user without a stored one.
  Page page = first(mal, 10, "P1", "S1");
  ASSERT_TRUE(page.error);
  EXPECT_EQ(page.failure.reason, 40);
  EXPECT_EQ(
      page.failure.message,
      "TXLSV0812E The query 'Personal Queries/OXACustomQuery1' has an invalid set of parameters: parameters "
      "for oxa_project and oxa_stream_object are the only two allowed");
}

TEST_F(ActivityListOverTheWire, APersonalQueryHidesThePublicOneOfTheSample) {
  // alice has none of her own: the public query asks for her activities of the project and stream.
  const std::string alice = login(sample_server_, "SAMPL/TASKS", "alice", "sample-alice");
  Page page = first(alice, 10, "Tavserver", "main");
  ASSERT_FALSE(page.error) << page.failure.message;
  EXPECT_EQ(page.names, (std::vector<std::string>{"id", "Headline", "orln_mastership"}));
  std::set<std::string> found;
  for (const zrrpc_test::Row& row : page.rows) found.insert(headline_of(row.values));
  EXPECT_EQ(found, (std::set<std::string>{"Wire the chart output", "Review the paging"}));
  // The matches fit on one page of ten, so no handle is kept for more.
  EXPECT_EQ(page.handle, kNullHandle);

  // dave's own query lists all his activities with their state type.
  const std::string dave = login(sample_server_, "SAMPL/TASKS", "dave", "sample-dave");
  page = first(dave, 10, "Tavserver", "main");
  ASSERT_FALSE(page.error) << page.failure.message;
  // The third column shows which query ran: am_statetype comes from dave's own query,
  // orln_mastership from the public one that answered alice with the same project and stream.
  EXPECT_EQ(page.names, (std::vector<std::string>{"id", "Headline", "am_statetype"}));
  // The set still holds alice's headlines and would otherwise fail the comparison below.
  found.clear();
  for (const zrrpc_test::Row& row : page.rows) found.insert(headline_of(row.values));
  EXPECT_EQ(found, (std::set<std::string>{"Fix the build", "Update the pages"}));
}

}  // namespace
