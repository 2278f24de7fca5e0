// zrrpc on an installation whose PostgreSQL server goes away and comes back as operators meet it: restarted
// fast or at once, or stopped for some seconds and started again, under a running zrrpc with a logged-on
// client. While the database is away a read of an existing record answers the store's failure, never
// "TXLSV0779E record not found"; once it is back the same session reads and a new logon succeeds within a few
// tries, without a restart of zrrpc. The cluster is the test's own
// (storecommon/pg_own_cluster_test_support.h) so that its restarts disturb no other test.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"

namespace {

using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::XdrReader;

constexpr int kFirstField = 1000000;
// Tries of a call after the database is back, a short pause apart (the first may still meet the old
// connection or the server's start).
constexpr int kTriesAfterReturn = 40;

class DatabaseOutage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string why = storecommon::PgOwnCluster::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    cluster_ = std::make_unique<storecommon::PgOwnCluster>();
    ASSERT_TRUE(cluster_->started());
    std::string folder = std::filesystem::temp_directory_path().string() + "/zrrpc_outage.XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    home_ = folder;
    const char* source = std::getenv("TAV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    zrstore::build_installation_pg(
        zrstore::read_fixture_file(std::string(source) + "/platform/zrstore/sample/sample_installation.xml"),
        home_, false, cluster_->conninfo());
    ASSERT_TRUE(server_.start({}, {"ZRSTORE_HOME=" + home_, "ZRSTORE_PG_CONNECT_TIMEOUT=2"}));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
    session_ = logon(connection_);
    ASSERT_EQ(session_.size(), 16u);
  }

  void TearDown() override {
    if (!home_.empty()) {
      EXPECT_FALSE(server_.sanitizer_report()) << server_.standard_error();
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
  }

  std::string logon(zrrpc_test::RpcConnection& connection) {
    return zrrpc_test::login_handle(connection, ++xid_, {"SAMPL/DEFCT", "alice", "sample-alice"});
  }

  // The Description of a stored record as the session reads it: "s:<text>", "empty:<type>", or
  // "<reason>:<message>" of a refusal.
  std::string read_description(const std::string& record) {
    RpcReply reply;
    if (!connection_.call(
            ++xid_, zrrpc_test::kProcFetchProps,
            zrrpc_test::fetch_arguments(session_, zrrpc_test::target_by_names(32, {"Defect", record}),
                                        {{kFirstField, {}}}, {{"FLD:", "Description"}}),
            reply) ||
        reply.accept_stat != zrrpc_test::SUCCESS)
      return "no answer";
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      const zrrpc_test::ErrorBody e = zrrpc_test::read_error_body(in);
      return std::to_string(e.reason) + ":" + e.message;
    }
    return in.u32() == 1 ? zrrpc_test::read_value(in) : "no value";
  }

  // The first answer among a few tries, a short pause apart, that is not a refusal.
  std::string read_once_back(const std::string& record) {
    std::string answer;
    for (int i = 0; i < kTriesAfterReturn; ++i) {
      answer = read_description(record);
      if (answer.rfind("s:", 0) == 0 || answer.rfind("empty:", 0) == 0) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return answer;
  }

  std::unique_ptr<storecommon::PgOwnCluster> cluster_;
  std::string home_;
  ServerProcess server_;
  zrrpc_test::RpcConnection connection_;
  std::string session_;
  uint32_t xid_ = 0;
};

TEST_P(DatabaseOutage, ARecordReadWhileTheDatabaseIsAwayIsAStoreFailureAndServesAgainOnItsReturn) {
  const std::string before = read_description("DEFCT00000010");
  ASSERT_TRUE(before.rfind("s:", 0) == 0 || before.rfind("empty:", 0) == 0) << before;
  const std::string kind = GetParam();
  if (kind == "stop") {
    ASSERT_TRUE(cluster_->stop());
    for (int i = 0; i < 2; ++i) {
      const std::string away = read_description("DEFCT00000010");
      EXPECT_EQ(away.find("TXLSV0779E"), std::string::npos) << away;
      EXPECT_NE(away.find("The change-request store failed"), std::string::npos) << away;
    }
    // A record that does not exist answers no differently while the store cannot tell.
    EXPECT_EQ(read_description("DEFCT00009999").find("TXLSV0779E"), std::string::npos);
    ASSERT_TRUE(cluster_->resume());
  } else {
    ASSERT_TRUE(cluster_->restart(kind));
  }
  // The same session reads again, and a new logon succeeds, without a restart of the server.
  EXPECT_EQ(read_once_back("DEFCT00000010"), before);
  EXPECT_NE(read_description("DEFCT00009999").find("TXLSV0779E"), std::string::npos);
  zrrpc_test::RpcConnection other;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  EXPECT_EQ(logon(other).size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Outages, DatabaseOutage, ::testing::Values("fast", "immediate", "stop"));

}  // namespace
