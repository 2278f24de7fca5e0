// A PostgreSQL connection rides out its server: restarted fast or at once, stopped for a while and started
// again, or its postmaster killed (kill -9) and started again, under connections that were idle, inside a
// read snapshot, holding a cursor or inside a transaction. Each use either succeeds on a new connection
// (nothing of it was under way) or fails as a lost connection (08006), never with a wrong answer, and the
// next use after the server is back succeeds, a transaction's commit as well as a read. Waits are bounded, by
// the server and by the process itself: a lock another connection holds, a server that accepts and never
// answers, a server process stopped in the middle of a transaction, every process of the server stopped.
#include "platform/storecommon/pg_db.h"

#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "platform/storecommon/pg_test_database.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace storecommon {
namespace {

long long count_rows(PgDb& db) {
  PgStmt s(db, "SELECT count(*) FROM t");
  return s.step() ? s.int64(0) : -1;
}

// The SQLSTATE a call failed with, or "" when it succeeded.
template <class F>
std::string failure_of(F&& call) {
  try {
    call();
  } catch (const PgError& e) {
    return e.sqlstate();
  }
  return "";
}

// A setting of the process for the length of a scope.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedSetting() { ::unsetenv(name_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* name_;
};

// A cluster of the test's own with a table of two rows, and a connection to it.
template <class Base>
class OwnCluster : public Base {
 protected:
  void SetUp() override {
    const std::string why = PgOwnCluster::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    cluster_ = std::make_unique<PgOwnCluster>();
    ASSERT_TRUE(cluster_->started()) << cluster_->why();
    db_ = PgDb::connect(cluster_->conninfo());
    db_->exec_script(
        "CREATE TABLE t (id bigint PRIMARY KEY, n bigint); INSERT INTO t VALUES (1, 0), (2, 0);");
  }

  std::unique_ptr<PgOwnCluster> cluster_;
  std::unique_ptr<PgDb> db_;
};

class PgReconnect : public OwnCluster<::testing::TestWithParam<const char*>> {
 protected:
  // The outage the test is run with: a restart fast or at once, a stop and a start, or the postmaster
  // killed and the cluster started again.
  void outage() {
    const std::string kind = GetParam();
    if (kind == "stop") {
      ASSERT_TRUE(cluster_->stop()) << cluster_->why();
      // While the server is away every use fails as a lost connection, the idle one's too.
      EXPECT_EQ(failure_of([&] { count_rows(*db_); }), PgError::kConnectionLost);
      ASSERT_TRUE(cluster_->resume()) << cluster_->why();
    } else if (kind == "kill") {
      ASSERT_TRUE(cluster_->kill_postmaster());
      ASSERT_TRUE(cluster_->resume()) << cluster_->why();
    } else {
      ASSERT_TRUE(cluster_->restart(kind)) << cluster_->why();
    }
  }
};

TEST_P(PgReconnect, AnIdleConnectionIsReplacedAndItsReadsAndWritesGoOn) {
  std::unique_ptr<PgDb> reader =
      PgDb::connect(cluster_->conninfo(), "SET default_transaction_read_only = on");
  ASSERT_EQ(count_rows(*db_), 2);
  ASSERT_EQ(count_rows(*reader), 2);
  const unsigned long long first = db_->generation();
  outage();
  // The prepared read runs on a new connection; so does a write outside a transaction.
  EXPECT_EQ(count_rows(*db_), 2);
  EXPECT_GT(db_->generation(), first);
  PgStmt w(*db_, "UPDATE t SET n = n + 1 WHERE id = ?1");
  w.bind(1, 1LL).run();
  EXPECT_EQ(w.changes(), 1);
  // The reader's new connection keeps its setup: it still refuses to write.
  EXPECT_EQ(count_rows(*reader), 2);
  EXPECT_EQ(failure_of([&] { PgStmt(*reader, "UPDATE t SET n = 5").run(); }), "25006");
  // A transaction after the outage lands whole.
  {
    PgDb::Transaction tx(*db_);
    PgStmt(*db_, "INSERT INTO t VALUES (3, 0)").run();
    tx.commit();
  }
  EXPECT_EQ(count_rows(*db_), 3);
}

TEST_P(PgReconnect, WhatLivedOnTheLostConnectionFailsAndTheNextUseSucceeds) {
  // A read snapshot that read once, a cursor open between calls and a transaction that wrote: each meets
  // the lost connection as a failure, never as a read from another state or a write outside its transaction.
  db_->exec_script("INSERT INTO t SELECT g, 0 FROM generate_series(3, 1000) g");
  db_->begin_read_snapshot();
  ASSERT_EQ(count_rows(*db_), 1000);
  auto cursor = std::make_unique<PgStmt>(*db_, "SELECT id FROM t ORDER BY id", PgStmt::Rows::kCursor);
  ASSERT_TRUE(cursor->step());
  std::unique_ptr<PgDb> writer = PgDb::connect(cluster_->conninfo());
  auto tx = std::make_unique<PgDb::Transaction>(*writer);
  PgStmt(*writer, "DELETE FROM t WHERE id > 500").run();

  outage();
  EXPECT_EQ(failure_of([&] { count_rows(*db_); }), PgError::kConnectionLost);
  std::string lost;
  for (int i = 0; i < 1000 && lost.empty(); ++i) lost = failure_of([&] { cursor->step(); });
  EXPECT_EQ(lost, PgError::kConnectionLost);
  EXPECT_EQ(failure_of([&] { PgStmt(*writer, "DELETE FROM t WHERE id > 2").run(); }),
            PgError::kConnectionLost);
  EXPECT_EQ(failure_of([&] { tx->commit(); }), PgError::kConnectionLost);
  tx.reset();
  cursor.reset();
  db_->end_read_snapshot();

  // Nothing of the transaction landed; both connections serve again.
  EXPECT_EQ(count_rows(*db_), 1000);
  EXPECT_EQ(count_rows(*writer), 1000);
}

TEST_P(PgReconnect, TheFirstTransactionAfterTheReturnCommits) {
  // Connections that served before the outage and were idle through it, the first use of each after the
  // return a transaction: it lands, without a try that fails first.
  std::unique_ptr<PgDb> other = PgDb::connect(cluster_->conninfo());
  ASSERT_EQ(count_rows(*db_), 2);
  ASSERT_EQ(count_rows(*other), 2);
  outage();
  for (PgDb* db : {db_.get(), other.get()}) {
    PgDb::Transaction tx(*db);
    PgStmt(*db, "UPDATE t SET n = n + 1 WHERE id = 1").run();
    tx.commit();
  }
  PgStmt n(*db_, "SELECT n FROM t WHERE id = 1");
  ASSERT_TRUE(n.step());
  EXPECT_EQ(n.int64(0), 2);
}

INSTANTIATE_TEST_SUITE_P(Outages, PgReconnect, ::testing::Values("fast", "immediate", "stop", "kill"));

TEST(PgBoundedWaits, ARowAnotherConnectionHoldsEndsInALockTimeOut) {
  const std::string why = PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  PgTestDatabase database;
  ScopedSetting lock_timeout("ZRSTORE_PG_LOCK_TIMEOUT", "0.2");
  std::unique_ptr<PgDb> holder = database.connect();
  holder->exec_script("CREATE TABLE t (id bigint PRIMARY KEY, n bigint); INSERT INTO t VALUES (1, 0);");
  std::unique_ptr<PgDb> waiter = database.connect();
  PgDb::Transaction held(*holder);
  PgStmt(*holder, "UPDATE t SET n = 1 WHERE id = 1").run();
  std::string state;
  try {
    PgDb::Transaction tx(*waiter);
    PgStmt(*waiter, "UPDATE t SET n = 2 WHERE id = 1").run();
  } catch (const PgError& e) {
    state = e.sqlstate();
    EXPECT_TRUE(e.lock_timed_out()) << e.what();
  }
  EXPECT_EQ(state, "55P03");
  // The waiter serves on.
  EXPECT_EQ(count_rows(*waiter), 1);
}

TEST(PgBoundedWaits, AServerThatAcceptsAndNeverAnswersEndsInAConnectTimeOut) {
  // A port that listens (the kernel accepts the connection) and never says a word.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 16), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string conninfo =
      "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " user=nobody dbname=none";
  ScopedSetting connect_timeout("ZRSTORE_PG_CONNECT_TIMEOUT", "2");
  EXPECT_EQ(failure_of([&] { PgDb::connect(conninfo); }), PgError::kConnectionLost);
  ::close(silent);
}

// The process's own bound on an answer, at a small statement time-out: a server process stopped (SIGSTOP)
// inside a writing transaction, and every process of the server stopped, hold a use no longer than it.
class PgAnswerDeadline : public OwnCluster<::testing::Test> {
 protected:
  void TearDown() override {
    if (stopped_ > 0) ::kill(stopped_, SIGCONT);
  }

  // The SQLSTATE the use failed with ("" for none), or "hung" when it was not over long after the bound;
  // then the server is let go on (`release`) so that the use ends.
  template <class F>
  static std::string answered(F use, const std::function<void()>& release) {
    std::future<std::string> done = std::async(std::launch::async, [&] { return failure_of(use); });
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return done.get();
    release();
    done.wait();
    return "hung";
  }

  ScopedSetting statement_timeout_{"ZRSTORE_PG_STATEMENT_TIMEOUT", "1"};
  ScopedSetting margin_{"ZRSTORE_PG_ANSWER_MARGIN", "1"};
  ScopedSetting connect_timeout_{"ZRSTORE_PG_CONNECT_TIMEOUT", "2"};
  pid_t stopped_ = 0;
};

TEST_F(PgAnswerDeadline, AServerProcessStoppedInsideATransactionHoldsItsCommitNoLongerThanTheDeadline) {
  std::unique_ptr<PgDb> writer = PgDb::connect(cluster_->conninfo());
  PgStmt pid(*writer, "SELECT pg_backend_pid()");
  ASSERT_TRUE(pid.step());
  std::string state;
  {
    PgDb::Transaction tx(*writer);
    PgStmt(*writer, "UPDATE t SET n = 1 WHERE id = 1").run();
    stopped_ = static_cast<pid_t>(pid.int64(0));
    ASSERT_EQ(::kill(stopped_, SIGSTOP), 0);
    state = answered([&] { tx.commit(); }, [&] { ::kill(stopped_, SIGCONT); });
  }
  EXPECT_EQ(state, PgError::kConnectionLost);
  // Another connection serves meanwhile, and so does the writer on a new connection of its own.
  EXPECT_EQ(count_rows(*db_), 2);
  EXPECT_EQ(count_rows(*writer), 2);
}

TEST_F(PgAnswerDeadline, EveryProcessOfTheServerStoppedHoldsAUseNoLongerThanTheDeadline) {
  ASSERT_EQ(count_rows(*db_), 2);
  ASSERT_TRUE(cluster_->pause());
  const std::function<void()> unpause = [&] { cluster_->unpause(); };
  EXPECT_EQ(answered([&] { count_rows(*db_); }, unpause), PgError::kConnectionLost);
  EXPECT_EQ(answered([&] { PgDb::connect(cluster_->conninfo()); }, unpause), PgError::kConnectionLost);
  cluster_->unpause();
  EXPECT_EQ(count_rows(*db_), 2);
}

TEST(PgBoundedWaits, ASettingThatIsNoNumberOfSecondsIsRefusedByName) {
  for (const char* name : {"ZRSTORE_PG_STATEMENT_TIMEOUT", "ZRSTORE_PG_ANSWER_MARGIN"})
    for (const char* value : {"soon", "-1", "1e400", "nan", "90000", "5s"}) {
      ScopedSetting setting(name, value);
      try {
        PgLimits::from_environment();
        ADD_FAILURE() << name << "=" << value << " was taken";
      } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      }
    }
}

}  // namespace
}  // namespace storecommon
