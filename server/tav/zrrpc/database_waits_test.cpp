// zrrpc's waits on its PostgreSQL server, as operators meet them, through real processes on the wire:
// - a server stopped (SIGSTOP) while it holds a record's row inside a commit: another server of the
//   installation still answers a read of an unrelated record while its own commit of that record waits, and
//   that commit ends in the busy answer (reason 49, the object model's 14008) after the lock time-out;
// - an installation whose database port accepts connections and never answers: logons at once each end in
//   the store's failure, and none of them waits for another's connect.
// The stopped server stops itself at the moment it holds the row (ZRSTORE_STOP_AT, store_fault.h). The
// cluster is the test's own (storecommon/pg_own_cluster_test_support.h).
#include "server/tav/zrrpc/database_client_test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "platform/zrstore/store/zr_store_config.h"

namespace {

using zrrpc_test::DatabaseClient;
using zrrpc_test::ServerProcess;

constexpr char kBusy[] =
    "49:TXLSV0999E The attempt to save the record failed; got: The record DEFCT00000010 is being stored by "
    "another server: try again later.";

constexpr char kDeleteBusy[] =
    "49:TXLSV0757E Unexpected server error during deliver of temporary record: The record DEFCT00000010 is "
    "being stored by another server: try again later.";

// Polls, a short pause apart, until the condition holds; false when it did not within about a minute.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string make_home() {
  std::string folder = std::filesystem::temp_directory_path().string() + "/zrrpc_waits.XXXXXX";
  return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

// Whether the process is stopped (its state in /proc).
bool stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

class FrozenServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = storecommon::PgOwnCluster::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    cluster_ = std::make_unique<storecommon::PgOwnCluster>();
    ASSERT_TRUE(cluster_->started()) << cluster_->why();
    home_ = make_home();
    ASSERT_FALSE(home_.empty());
    const char* source = std::getenv("TAV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    zrstore::build_installation_pg(
        zrstore::read_fixture_file(std::string(source) + "/platform/zrstore/sample/sample_installation.xml"),
        home_, false, cluster_->conninfo());
  }

  void TearDown() override {
    for (ServerProcess* server : {&a_, &b_})
      if (server->pid() > 0) {
        server->signal(SIGCONT);
        EXPECT_FALSE(server->sanitizer_report()) << server->standard_error();
      }
    if (!home_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
  }

  bool start(ServerProcess& server, const std::vector<std::string>& more) {
    std::vector<std::string> environment = {"ZRSTORE_HOME=" + home_, "ZRSTORE_PG_LOCK_TIMEOUT=4"};
    environment.insert(environment.end(), more.begin(), more.end());
    return server.start({}, environment) && server.read_handshake();
  }

  // Connections of the cluster waiting for a lock.
  int lock_waits() {
    std::unique_ptr<storecommon::PgDb> db = storecommon::PgDb::connect(cluster_->conninfo());
    storecommon::PgStmt s(*db, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
    return s.step() ? s.int32(0) : -1;
  }

  std::unique_ptr<storecommon::PgOwnCluster> cluster_;
  std::string home_;
  ServerProcess a_;
  ServerProcess b_;
};

TEST_F(FrozenServer, AServerStoppedHoldingARowLeavesTheOtherServingAndItsCommitEndsBusy) {
  ASSERT_TRUE(start(a_, {"ZRSTORE_STOP_AT=commit-row-locked"})) << a_.standard_error();
  ASSERT_TRUE(start(b_, {})) << b_.standard_error();
  DatabaseClient on_a;
  DatabaseClient on_b;
  DatabaseClient reader;
  ASSERT_EQ(on_a.logon(a_.port()), "");
  ASSERT_EQ(on_b.logon(b_.port()), "");
  ASSERT_EQ(reader.logon(b_.port(), "nora"), "");
  const std::string unrelated = reader.read_description("DEFCT00000003");
  ASSERT_TRUE(unrelated.rfind("s:", 0) == 0 || unrelated.rfind("empty:", 0) == 0) << unrelated;

  // A stops itself holding DEFCT00000010's row; its client waits for the answer.
  std::future<std::string> a_commit =
      std::async(std::launch::async, [&] { return on_a.append("DEFCT00000010", "a1"); });
  ASSERT_TRUE(eventually([&] { return stopped(a_.pid()); }));

  // B's commit of the same record waits for the row; meanwhile B answers a read of another record, and
  // the commit is still waiting when that answer comes.
  std::future<std::string> b_commit =
      std::async(std::launch::async, [&] { return on_b.append("DEFCT00000010", "b1"); });
  ASSERT_TRUE(eventually([&] { return lock_waits() >= 1; }));
  EXPECT_EQ(reader.read_description("DEFCT00000003"), unrelated);
  EXPECT_GE(lock_waits(), 1) << "the read waited for the commit to give up";
  EXPECT_EQ(b_commit.get(), kBusy);

  // A goes on and stores its edit; then B stores one over it.
  a_.signal(SIGCONT);
  EXPECT_EQ(a_commit.get(), "stored");
  EXPECT_EQ(on_b.append("DEFCT00000010", "b2"), "stored");
  const std::string description = reader.read_description("DEFCT00000010");
  EXPECT_NE(description.find(" a1 b2"), std::string::npos) << description;
  EXPECT_EQ(description.find("b1"), std::string::npos) << description;
}

TEST_F(FrozenServer, ADeleteOfARowAStoppedServerHoldsEndsBusy) {
  ASSERT_TRUE(start(a_, {"ZRSTORE_STOP_AT=commit-row-locked"})) << a_.standard_error();
  ASSERT_TRUE(start(b_, {})) << b_.standard_error();
  DatabaseClient on_a;
  DatabaseClient on_b;
  ASSERT_EQ(on_a.logon(a_.port()), "");
  ASSERT_EQ(on_b.logon(b_.port()), "");
  std::future<std::string> a_commit =
      std::async(std::launch::async, [&] { return on_a.append("DEFCT00000010", "a1"); });
  ASSERT_TRUE(eventually([&] { return stopped(a_.pid()); }));
  EXPECT_EQ(on_b.delete_record("DEFCT00000010"), kDeleteBusy);
  a_.signal(SIGCONT);
  EXPECT_EQ(a_commit.get(), "stored");
  EXPECT_EQ(on_b.read_description("DEFCT00000010").rfind("s:", 0), 0u);
}

// A listening port that accepts connections and never answers, counting them, and how many logons had been
// answered when each arrived.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        std::lock_guard<std::mutex> hold(mutex_);
        peers_.push_back(peer);
        answered_at_arrival_.push_back(answered_.load());
      }
    });
  }
  ~SilentPort() {
    ::shutdown(fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(fd_);
    for (int peer : peers_) ::close(peer);
  }
  int port() const { return port_; }
  std::atomic<int>& answered() { return answered_; }
  std::vector<int> answered_at_arrival() {
    std::lock_guard<std::mutex> hold(mutex_);
    return answered_at_arrival_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> answered_{0};
  std::mutex mutex_;
  std::vector<int> peers_;
  std::vector<int> answered_at_arrival_;
  std::thread acceptor_;
};

TEST(SilentDatabase, LogonsAtOnceEachEndInTheStoreFailureAndNoneWaitsForAnother) {
  SilentPort silent;
  ASSERT_GT(silent.port(), 0);
  const std::string home = make_home();
  ASSERT_FALSE(home.empty());
  zr_store_write_pg_setting(home,
                            "host=127.0.0.1 port=" + std::to_string(silent.port()) + " user=zr dbname=zr");
  ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home, "ZRSTORE_PG_CONNECT_TIMEOUT=2"}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  constexpr int kLogons = 4;
  std::vector<std::future<std::string>> logons;
  for (int i = 0; i < kLogons; ++i)
    logons.push_back(std::async(std::launch::async, [&] {
      DatabaseClient client;
      const std::string answer = client.logon(server.port());
      ++silent.answered();
      return answer;
    }));
  for (std::future<std::string>& logon : logons) {
    const std::string answer = logon.get();
    // Refused with the object model's message, never left without an answer.
    EXPECT_NE(answer.find(":TXLSV"), std::string::npos) << answer;
  }
  // Every logon's connect reached the port before any logon was answered: none queued behind another.
  const std::vector<int> at_arrival = silent.answered_at_arrival();
  ASSERT_GE(at_arrival.size(), static_cast<size_t>(kLogons));
  for (int i = 0; i < kLogons; ++i) EXPECT_EQ(at_arrival[i], 0) << "connect " << i;
  EXPECT_FALSE(server.sanitizer_report()) << server.standard_error();
  server.signal(SIGTERM);
  server.wait_exit();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace
