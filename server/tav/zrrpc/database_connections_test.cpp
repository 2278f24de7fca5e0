// The connections one zrrpc holds to its installation on a PostgreSQL server, through the real program on
// the wire, at a small budget (ZRSTORE_PG_MAX_CONNECTIONS=8, of which declared SQL may take 2) and a short
// idle time-out (ZRSTORE_PG_IDLE_TIMEOUT=1): the reader connections of calls that are over are given back
// after it, declared SQL past its share is refused, and a session's declared-SQL connection, with the rows
// its open result set keeps, goes when its client disconnects and when its session is deleted, so that
// another session gets the place. The cluster is the test's own (storecommon/pg_own_cluster_test_support.h),
// so that its connections are the server's alone.
#include "server/tav/zrrpc/database_client_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"

namespace {

using zrrpc_test::DatabaseClient;
using zrrpc_test::ServerProcess;

constexpr uint32_t kProcExecuteQuery = 7;
// More rows than a page of one, so that the result set stays open between calls.
constexpr char kPairs[] = "SELECT a.id FROM Defect a, Defect b";

using zrrpc_test::eventually;

// Declared SQL over the Defects through execute_query, its first page of one row: "" when it ran (the result
// set then stays open), else the refusal.
std::string open_declared(DatabaseClient& client, const std::string& sql) {
  const std::string request = zrrpc_test::declared_query_request("SAMPL/DEFCT", "Defect", sql);
  const std::optional<std::string> page =
      client.call(kProcExecuteQuery, zrrpc_test::first_query_call(client.session(), 1, request));
  if (!page) return "no answer";
  zrrpc_test::XdrReader in(*page);
  return in.u32() == 0 ? std::string() : DatabaseClient::refusal(in);
}

class ServerConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = storecommon::PgOwnCluster::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    zrrpc_test::make_sample_cluster(cluster_, home_, "zrrpc_connections");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server_.start(
        {}, {"ZRSTORE_HOME=" + home_, "ZRSTORE_PG_MAX_CONNECTIONS=8", "ZRSTORE_PG_IDLE_TIMEOUT=1"}));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
  }

  void TearDown() override {
    if (home_.empty()) return;
    EXPECT_FALSE(server_.sanitizer_report()) << server_.standard_error();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // The server's connections to the cluster.
  int connections() {
    std::unique_ptr<storecommon::PgDb> db = storecommon::PgDb::connect(cluster_->conninfo());
    storecommon::PgStmt s(*db,
                          "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND "
                          "pid <> pg_backend_pid()");
    return s.step() ? s.int32(0) : -1;
  }

  std::unique_ptr<storecommon::PgOwnCluster> cluster_;
  std::string home_;
  ServerProcess server_;
};

TEST_F(ServerConnections, IdleReadersAndTheConnectionsOfSessionsThatEndedGoBackToTheBudget) {
  // The writers of the installation and of DEFCT stay; the readers of the logons and reads go once idle.
  constexpr int kWriters = 2;
  auto first = std::make_unique<DatabaseClient>();
  auto second = std::make_unique<DatabaseClient>();
  DatabaseClient third;
  for (DatabaseClient* client : {first.get(), second.get(), &third}) {
    ASSERT_EQ(client->logon(server_.port(), "admin"), "");
    const std::string read = client->read_description("DEFCT00000010");
    ASSERT_TRUE(read.rfind("s:", 0) == 0 || read.rfind("empty:", 0) == 0) << read;
  }
  EXPECT_TRUE(eventually([&] { return connections() == kWriters; })) << connections();

  // Declared SQL of two sessions takes the server's share; a third is refused until one goes.
  ASSERT_EQ(open_declared(*first, kPairs), "");
  ASSERT_EQ(open_declared(*second, kPairs), "");
  const std::string refused = open_declared(third, kPairs);
  EXPECT_NE(refused.find("Every connection this server may give declared SQL is in use"), std::string::npos)
      << refused;
  EXPECT_TRUE(eventually([&] { return connections() == kWriters + 2; })) << connections();

  // The first client disconnects: its session's declared connection, with its rows, goes.
  first.reset();
  EXPECT_TRUE(eventually([&] { return connections() == kWriters + 1; })) << connections();
  ASSERT_EQ(open_declared(third, kPairs), "");
  EXPECT_TRUE(eventually([&] { return connections() == kWriters + 2; })) << connections();

  // The second deletes its session: its declared connection goes at once.
  second->call(zrrpc_test::kProcDeleteState,
               zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(second->session())}));
  EXPECT_TRUE(eventually([&] { return connections() == kWriters + 1; })) << connections();
  second.reset();
  EXPECT_TRUE(eventually([&] { return connections() == kWriters + 1; })) << connections();
}

}  // namespace
