// zrrpc's waits on its PostgreSQL server, as operators meet them, through real processes on the wire:
// - a server stopped (SIGSTOP) while it holds a record's row inside a commit: another server of the
//   installation still answers a read of an unrelated record while its own commit of that record waits, and
//   that commit ends in the busy answer (reason 49, the object model's 14008) after the lock time-out;
// - a process of the database server stopped (SIGSTOP) inside a server's writing transaction, and every
//   process of the database server stopped in the middle of a session: the call that waits on it is
//   answered with the store's failure once the server's own bound has passed (a small statement time-out
//   and margin here), the other calls of that server are answered meanwhile, and it serves again after;
// - an installation whose database port accepts connections and never answers: logons at once each end in
//   the store's failure, and none of them waits for another's connect.
// The stopped server stops itself at the moment it holds the row (ZRSTORE_STOP_AT, store_fault.h). The
// cluster is the test's own (storecommon/pg_own_cluster_test_support.h). "Answered" means within the test
// client's guard of a reply (20 s), far past the bounds the tests set.
#include "server/tav/zrrpc/database_client_test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/pg_own_cluster_test_support.h"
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

using wire::stopped;
using zrrpc_test::eventually;

std::string make_home() {
  std::string folder = std::filesystem::temp_directory_path().string() + "/zrrpc_waits.XXXXXX";
  return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

class FrozenServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = storecommon::PgOwnCluster::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    zrrpc_test::make_sample_cluster(cluster_, home_, "zrrpc_waits");
    if (HasFatalFailure()) return;
  }

  void TearDown() override {
    if (stopped_backend_ > 0) ::kill(stopped_backend_, SIGCONT);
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

  // The one process of the database server inside a transaction that wrote (the stopped server's), or 0.
  pid_t writing_backend() {
    std::unique_ptr<storecommon::PgDb> db = storecommon::PgDb::connect(cluster_->conninfo());
    storecommon::PgStmt s(*db,
                          "SELECT pid FROM pg_stat_activity WHERE backend_xid IS NOT NULL AND pid <> "
                          "pg_backend_pid()");
    const pid_t pid = s.step() ? static_cast<pid_t>(s.int64(0)) : 0;
    return s.step() ? 0 : pid;
  }

  std::unique_ptr<storecommon::PgOwnCluster> cluster_;
  std::string home_;
  ServerProcess a_;
  ServerProcess b_;
  pid_t stopped_backend_ = 0;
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

// The small bounds of the process's own waits on its database server the tests below run with: an answer
// not there 2 s after it was asked for (a statement time-out of 1 s and a margin of 1 s) drops its
// connection, and a connect is given up after 2 s.
const std::vector<std::string> kSmallBounds = {"ZRSTORE_PG_STATEMENT_TIMEOUT=1", "ZRSTORE_PG_ANSWER_MARGIN=1",
                                               "ZRSTORE_PG_CONNECT_TIMEOUT=2"};

TEST_F(FrozenServer, ADatabaseProcessStoppedInsideACommitHoldsItsServerNoLongerThanTheBound) {
  std::vector<std::string> environment = kSmallBounds;
  environment.push_back("ZRSTORE_STOP_AT=commit-row-locked");
  ASSERT_TRUE(start(a_, environment)) << a_.standard_error();
  DatabaseClient writer;
  DatabaseClient reader;
  ASSERT_EQ(writer.logon(a_.port()), "");
  ASSERT_EQ(reader.logon(a_.port(), "nora"), "");
  const std::string unrelated = reader.read_description("DEFCT00000003");
  ASSERT_TRUE(unrelated.rfind("s:", 0) == 0 || unrelated.rfind("empty:", 0) == 0) << unrelated;

  // The server stops itself inside its commit, holding the record's row; then the database's process of
  // that transaction is stopped, and the server goes on, into it.
  std::future<std::string> commit =
      std::async(std::launch::async, [&] { return writer.append("DEFCT00000010", "a1"); });
  ASSERT_TRUE(eventually([&] { return stopped(a_.pid()); }));
  stopped_backend_ = writing_backend();
  ASSERT_GT(stopped_backend_, 0);
  ASSERT_EQ(::kill(stopped_backend_, SIGSTOP), 0);
  a_.signal(SIGCONT);

  // While the database's process stays stopped: the commit is answered with the store's failure, and the
  // server's other calls are served, a read of another session and a new logon with a read.
  const std::string committed = commit.get();
  EXPECT_NE(committed.find(zrrpc_test::kStoreFailed), std::string::npos) << committed;
  EXPECT_EQ(reader.read_description("DEFCT00000003"), unrelated);
  DatabaseClient fresh;
  EXPECT_EQ(fresh.logon(a_.port()), "");
  EXPECT_EQ(fresh.read_description("DEFCT00000003"), unrelated);

  // Let go on, the stopped process finds its client gone and its transaction rolls back: the record is
  // stored by the next commit, without the edit that failed.
  ::kill(stopped_backend_, SIGCONT);
  stopped_backend_ = 0;
  ASSERT_TRUE(eventually([&] { return writing_backend() == 0; }));
  EXPECT_EQ(writer.append("DEFCT00000010", "a2"), "stored");
  const std::string description = reader.read_description("DEFCT00000010");
  EXPECT_NE(description.find(" a2"), std::string::npos) << description;
  EXPECT_EQ(description.find("a1"), std::string::npos) << description;
}

TEST_F(FrozenServer, ADatabaseStoppedInTheMiddleOfASessionHoldsNoCallPastTheBound) {
  ASSERT_TRUE(start(a_, kSmallBounds)) << a_.standard_error();
  DatabaseClient alice;
  DatabaseClient nora;
  ASSERT_EQ(alice.logon(a_.port()), "");
  ASSERT_EQ(nora.logon(a_.port(), "nora"), "");
  const std::string before = alice.read_description("DEFCT00000010");
  ASSERT_TRUE(before.rfind("s:", 0) == 0 || before.rfind("empty:", 0) == 0) << before;
  const std::string unrelated = nora.read_description("DEFCT00000003");
  ASSERT_TRUE(unrelated.rfind("s:", 0) == 0 || unrelated.rfind("empty:", 0) == 0) << unrelated;

  // Every process of the database server stopped, as a paused machine behind open connections: calls of
  // both sessions and a new logon, at once, each answered with the store's failure.
  ASSERT_TRUE(cluster_->pause());
  std::future<std::string> read =
      std::async(std::launch::async, [&] { return nora.read_description("DEFCT00000003"); });
  std::future<std::string> commit =
      std::async(std::launch::async, [&] { return alice.append("DEFCT00000010", "x1"); });
  std::future<std::string> logon = std::async(std::launch::async, [&] {
    DatabaseClient other;
    return other.logon(a_.port());
  });
  for (std::future<std::string>* answer : {&read, &commit, &logon}) {
    const std::string text = answer->get();
    EXPECT_NE(text.find(zrrpc_test::kStoreFailed), std::string::npos) << text;
  }
  ASSERT_TRUE(cluster_->unpause());

  // Back: the same sessions read and store at their first try.
  EXPECT_EQ(alice.read_description("DEFCT00000010"), before);
  EXPECT_EQ(nora.read_description("DEFCT00000003"), unrelated);
  EXPECT_EQ(alice.append("DEFCT00000010", "x2"), "stored");
}

// Six clients at once across a pause of the database (every process of the cluster stopped): four writers,
// each but the first queued on the store behind the ones before, a read and a new logon queued behind them,
// and a null call. Each is answered with the store's failure, the null call with its reply, within about
// one bound of its own start (an answer not there 2 s after it was asked for: the small bounds above),
// never after the bounds of the calls ahead of it; the figure allows as much again for a loaded machine,
// where four writers waiting their bounds in turn take four. Then every client is served again.
TEST_F(FrozenServer, SixClientsAcrossAPauseAreEachAnsweredWithinTheirOwnBound) {
  ASSERT_TRUE(start(a_, kSmallBounds)) << a_.standard_error();
  constexpr double kBound = 2;
  const char* const records[] = {"DEFCT00000010", "DEFCT00000011", "DEFCT00000012", "DEFCT00000013"};
  std::vector<std::unique_ptr<DatabaseClient>> writers;
  for (const char* record : records) {
    writers.push_back(std::make_unique<DatabaseClient>());
    ASSERT_EQ(writers.back()->logon(a_.port()), "");
    EXPECT_EQ(writers.back()->append(record, "before"), "stored");
  }
  DatabaseClient reader;
  ASSERT_EQ(reader.logon(a_.port(), "nora"), "");
  const std::string unrelated = reader.read_description("DEFCT00000003");
  ASSERT_TRUE(unrelated.rfind("s:", 0) == 0 || unrelated.rfind("empty:", 0) == 0) << unrelated;
  zrrpc_test::RpcConnection pinger;
  ASSERT_TRUE(pinger.connect_to("127.0.0.1", a_.port()));

  ASSERT_TRUE(cluster_->pause());
  using Clock = std::chrono::steady_clock;
  struct Answer {
    std::string text;
    double seconds;
  };
  const auto timed = [](const std::function<std::string()>& call) {
    return std::async(std::launch::async, [call] {
      const Clock::time_point start = Clock::now();
      std::string text = call();
      return Answer{text, std::chrono::duration<double>(Clock::now() - start).count()};
    });
  };
  std::vector<std::pair<std::string, std::future<Answer>>> calls;
  for (size_t i = 0; i < writers.size(); ++i) {
    DatabaseClient* writer = writers[i].get();
    const char* record = records[i];
    calls.emplace_back(std::string("writer of ") + record,
                       timed([writer, record] { return writer->append(record, "paused"); }));
  }
  calls.emplace_back("reader", timed([&] { return reader.read_description("DEFCT00000003"); }));
  calls.emplace_back("logon", timed([&] {
                       DatabaseClient other;
                       const std::string refused = other.logon(a_.port());
                       return refused.empty() ? other.read_description("DEFCT00000003") : refused;
                     }));
  const Answer pinged = timed([&] {
                          zrrpc_test::RpcReply reply;
                          return pinger.call(1, 0, "", reply) ? std::string("answered") : std::string();
                        }).get();
  EXPECT_EQ(pinged.text, "answered");
  EXPECT_LT(pinged.seconds, kBound);
  for (auto& [what, answer] : calls) {
    const Answer got = answer.get();
    EXPECT_NE(got.text.find(zrrpc_test::kStoreFailed), std::string::npos) << what << ": " << got.text;
    EXPECT_LT(got.seconds, 2 * kBound) << what;
  }
  ASSERT_TRUE(cluster_->unpause());

  // Back: every client is served at its first try, and nothing of the paused edits landed.
  for (size_t i = 0; i < writers.size(); ++i) {
    EXPECT_EQ(writers[i]->append(records[i], "after"), "stored") << records[i];
    const std::string description = reader.read_description(records[i]);
    EXPECT_EQ(description.find("paused"), std::string::npos) << description;
  }
  EXPECT_EQ(reader.read_description("DEFCT00000003"), unrelated);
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
