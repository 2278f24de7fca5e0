// State items that two connections of one login name at once, through the real program: an item serves
// one call at a time, so continuations of one query hand out each row once, puts of the filter on one
// held query leave one of the filters whole, and an item removed by delete_state while another call uses
// it goes only after that call. The server's standard error, where the sanitizers write, stays empty.
//
// Each round's page sizes and filters are drawn from one seed: STATE_RACE_SEED replays a run.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::ErrorBody;
using zrrpc_test::Page;
using zrrpc_test::read_page;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

constexpr uint32_t kProcExecuteQuery = 7;
constexpr uint32_t kProcCreateTemp = 9;
constexpr int kItems = 400;

uint64_t race_seed() {
  static const uint64_t seed = [] {
    const char* given = std::getenv("STATE_RACE_SEED");
    if (given != nullptr && *given != '\0') return static_cast<uint64_t>(std::strtoull(given, nullptr, 10));
    return (static_cast<uint64_t>(std::random_device()()) << 32) | std::random_device()();
  }();
  return seed;
}

// Many items with long headlines, so that a page takes a while to write, and tess's queries: one to edit,
// and two whose filters the edits put (a tree of two comparisons, and one comparison).
std::string race_fixture() {
  std::string items;
  const std::string padding(200, 'x');
  for (int i = 1; i <= kItems; ++i) {
    items += std::string("<record type=\"Item\" state=\"") + (i % 2 ? "New" : "Done") +
             "\"><value field=\"Headline\">Item " + std::to_string(i) + " " + padding + "</value></record>";
  }
  const auto query = [](const std::string& name, const std::string& filter) {
    return "<query name=\"" + name +
           "\" record-type=\"Item\"><![CDATA[<query-def primary=\"Item\"><display field=\"id\"/>"
           "<display field=\"Headline\"/>" +
           filter + "</query-def>]]></query>";
  };
  return "<installation><dbset name=\"RACE\"><userdb name=\"ITEMS\" feature-level=\"7\">"
         "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/><state name=\"Done\"/>"
         "<field name=\"Headline\" type=\"short-string\"/><action name=\"Submit\" type=\"submit\" "
         "to=\"New\"/>"
         "</record-type>" +
         items + "<workspace><folder name=\"Personal Queries\" top=\"personal\" owner=\"tess\">" +
         query("Edited", "") +
         query("Two",
               "<filter bool=\"1\"><compare field=\"State\" op=\"1\"><value>New</value></compare>"
               "<compare field=\"Headline\" op=\"7\"><value>Item 1</value></compare></filter>") +
         query("One", "<compare field=\"Headline\" op=\"7\"><value>Item 2</value></compare>") +
         "</folder></workspace></userdb>"
         "<user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/></dbset></installation>";
}

std::string ns(T::Id tag) {
  const Kesh::UString text = T::lookup(tag).ns();
  return text.utf8_str().std_str();
}

// One client connection of the suite's login.
class Client {
 public:
  explicit Client(unsigned short port) { EXPECT_TRUE(connection_.connect_to("127.0.0.1", port)); }

  void send(uint32_t procedure, const std::string& arguments) {
    EXPECT_TRUE(connection_.send_call(++xid_, procedure, arguments));
  }
  // The results of the reply to the last call sent; empty when none came.
  std::string receive() {
    RpcReply reply;
    const bool answered = connection_.read_reply(reply, 120000);
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.xid, xid_);
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    return answered ? reply.results : std::string();
  }
  std::string call(uint32_t procedure, const std::string& arguments) {
    send(procedure, arguments);
    return receive();
  }

 private:
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

class StateItemsOfOneLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new zrstore::TestHome();
    home_->build(race_fixture());
    server_ = new zrrpc_test::ServerProcess();
    ASSERT_TRUE(server_->start({}, {"ZRSTORE_HOME=" + home_->path()}));
    ASSERT_TRUE(server_->read_handshake()) << server_->standard_error();
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server_->port()));
    session_ = new std::string(zrrpc_test::login_handle(connection, 1, {"RACE/ITEMS", "tess", "pw-tess"}));
    ASSERT_EQ(session_->size(), 16u);
    std::cout << "state item race: STATE_RACE_SEED=" << race_seed() << " replays it" << std::endl;
  }

  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete server_;
    server_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  void TearDown() override { EXPECT_EQ(server_->standard_error(), ""); }

  static XdrWriter header() {
    XdrWriter w;
    w.u32(0).raw(zrrpc_test::handle_of(*session_)).string("en_US").i32(7);
    return w;
  }

  static std::string first_page(int page_size) {
    const std::string request = "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) +
                                "\"><CTG:enable-row-count/></CTG:execute-query>";
    return header()
        .i32(page_size)
        .boolean(false)
        .boolean(true)
        .raw(zrrpc_test::target_by_names(36, {"Personal Queries/Edited"}))
        .string(request)
        .bytes();
  }

  static std::string next_page(int page_size, const std::string& handle) {
    return header().i32(page_size).boolean(true).raw(zrrpc_test::handle_of(handle)).bytes();
  }

  static std::string fetch_filter(const std::string& target) {
    return zrrpc_test::fetch_arguments(*session_, target, {{T::CTG_FILTERING, {}}});
  }

  // The filter of a stored query as the client reads it: the XML text of its value.
  static std::string filter_of(Client& client, const std::string& target) {
    XdrReader in(client.call(zrrpc_test::kProcFetchProps, fetch_filter(target)));
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 1u);
    return zrrpc_test::read_value(in);
  }

  static zrstore::TestHome* home_;
  static zrrpc_test::ServerProcess* server_;
  static std::string* session_;
};

zrstore::TestHome* StateItemsOfOneLogin::home_ = nullptr;
zrrpc_test::ServerProcess* StateItemsOfOneLogin::server_ = nullptr;
std::string* StateItemsOfOneLogin::session_ = nullptr;

TEST_F(StateItemsOfOneLogin, ContinuationsOfOneQueryOnTwoConnectionsHandOutEachRowOnce) {
  Client a(server_->port());
  Client b(server_->port());
  std::mt19937_64 draw(race_seed());
  for (int round = 0; round < 150 && !HasFailure(); ++round) {
    SCOPED_TRACE("STATE_RACE_SEED=" + std::to_string(race_seed()) + ", round " + std::to_string(round));
    const int first = 1 + static_cast<int>(draw() % 20);
    const int size_a = 40 + static_cast<int>(draw() % 60);
    const int size_b = 40 + static_cast<int>(draw() % 60);
    const Page page = read_page(a.call(kProcExecuteQuery, first_page(first)));
    ASSERT_FALSE(page.error) << page.failure.message;
    ASSERT_EQ(page.rows.size(), static_cast<size_t>(first));
    ASSERT_EQ(page.handle.size(), 16u);

    // Both continuations are on their way before either is answered.
    a.send(kProcExecuteQuery, next_page(size_a, page.handle));
    b.send(kProcExecuteQuery, next_page(size_b, page.handle));
    const Page pages[] = {read_page(a.receive()), read_page(b.receive())};
    std::set<int32_t> numbers;
    size_t rows = 0;
    for (const Page& next : pages) {
      ASSERT_TRUE(next.well_formed);
      ASSERT_FALSE(next.error) << next.failure.message;
      EXPECT_EQ(next.handle, page.handle);
      for (const zrrpc_test::Row& row : next.rows) numbers.insert(row.number);
      rows += next.rows.size();
    }
    EXPECT_EQ(pages[0].rows.size(), static_cast<size_t>(size_a));
    EXPECT_EQ(pages[1].rows.size(), static_cast<size_t>(size_b));
    // The rows after the first page, each once, in one run.
    ASSERT_EQ(numbers.size(), rows);
    EXPECT_EQ(*numbers.begin(), first + 1);
    EXPECT_EQ(*numbers.rbegin(), first + static_cast<int32_t>(rows));

    // A continuation and the deletion of its item at once: the page is whole, or the item is gone.
    a.send(kProcExecuteQuery, next_page(size_a, page.handle));
    b.send(zrrpc_test::kProcDeleteState,
           zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(page.handle)}));
    const Page last = read_page(a.receive());
    XdrReader deleted(b.receive());
    EXPECT_EQ(deleted.u32(), 0u);
    EXPECT_EQ(deleted.u32(), 0u) << "found and removed";
    ASSERT_TRUE(last.well_formed);
    if (last.error) {
      EXPECT_EQ(last.failure.reason, 40) << "a continuation that names no query";
    } else {
      EXPECT_EQ(last.rows.size(), static_cast<size_t>(size_a));
      EXPECT_EQ(last.rows.front().number, first + static_cast<int32_t>(rows) + 1);
    }
  }
}

TEST_F(StateItemsOfOneLogin, PutsOfTheFilterOnOneHeldQueryLeaveOneWholeFilter) {
  Client a(server_->port());
  Client b(server_->port());
  const std::string filters[] = {filter_of(a, zrrpc_test::target_by_names(36, {"Personal Queries/Two"})),
                                 filter_of(a, zrrpc_test::target_by_names(36, {"Personal Queries/One"}))};
  for (const std::string& filter : filters) ASSERT_EQ(filter.compare(0, 2, "x:"), 0) << filter;
  std::mt19937_64 draw(race_seed() ^ 0x9e3779b97f4a7c15ULL);
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    SCOPED_TRACE("STATE_RACE_SEED=" + std::to_string(race_seed()) + ", round " + std::to_string(round));
    XdrReader made(
        a.call(kProcCreateTemp, header()
                                    .raw(zrrpc_test::target_by_names(36, {"Personal Queries/Edited"}))
                                    .boolean(false)
                                    .boolean(false)
                                    .bytes()));
    ASSERT_EQ(made.u32(), 0u);
    const std::string handle = made.string();
    ASSERT_EQ(handle.size(), 16u);
    const std::string held = zrrpc_test::target_by_handle(36, handle);

    // Several puts from each connection, the two filters in drawn order, all at once.
    for (int put = 0; put < 4; ++put) {
      const size_t first = draw() % 2;
      const auto put_of = [&](size_t which) {
        return zrrpc_test::put_arguments(
            *session_, held,
            {{T::CTG_FILTERING, 100019, XdrWriter().string(filters[which].substr(2)).bytes()}});
      };
      a.send(zrrpc_test::kProcPutProps, put_of(first));
      b.send(zrrpc_test::kProcPutProps, put_of(1 - first));
      for (Client* client : {&a, &b}) {
        XdrReader in(client->receive());
        ASSERT_EQ(in.u32(), 0u);
        ASSERT_EQ(in.u32(), 1u);
        EXPECT_EQ(in.u32(), 0u) << "the put failed";
      }
    }
    const std::string now = filter_of(a, held);
    EXPECT_TRUE(now == filters[0] || now == filters[1]) << now;
    XdrReader deleted(b.call(zrrpc_test::kProcDeleteState,
                             zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(handle)})));
    EXPECT_EQ(deleted.u32(), 0u);
    EXPECT_EQ(deleted.u32(), 0u) << "found and removed";
  }
}

}  // namespace
