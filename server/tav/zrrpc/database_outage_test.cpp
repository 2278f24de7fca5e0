// zrrpc on an installation whose PostgreSQL server goes away and comes back as operators meet it: restarted
// fast or at once, stopped for some seconds and started again, or its postmaster killed and the cluster
// started again, under a running zrrpc with a logged-on client. While the database is away a read of an
// existing record answers the store's failure, never "TXLSV0779E record not found"; once it is back the same
// session reads and a new logon succeeds within a few tries, and the first commit stores, without a restart
// of zrrpc. The cluster is the test's own (storecommon/pg_own_cluster_test_support.h) so that its restarts
// disturb no other test.
#include "server/tav/zrrpc/database_client_test_support.h"
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "platform/storecommon/store_db.h"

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
    zrrpc_test::make_sample_cluster(cluster_, home_, "zrrpc_outage");
    if (HasFatalFailure()) return;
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

  // The outage of the test's kind: a restart fast or at once, a stop and a start, or the postmaster killed
  // and the cluster started again.
  bool outage(const std::string& kind) {
    if (kind == "stop") return cluster_->stop() && cluster_->resume();
    if (kind == "kill") return cluster_->kill_postmaster() && cluster_->resume();
    return cluster_->restart(kind);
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
    ASSERT_TRUE(cluster_->stop()) << cluster_->why();
    for (int i = 0; i < 2; ++i) {
      const std::string away = read_description("DEFCT00000010");
      EXPECT_EQ(away.find("TXLSV0779E"), std::string::npos) << away;
      EXPECT_NE(away.find("The change-request store failed"), std::string::npos) << away;
    }
    // A record that does not exist answers no differently while the store cannot tell.
    EXPECT_EQ(read_description("DEFCT00009999").find("TXLSV0779E"), std::string::npos);
    ASSERT_TRUE(cluster_->resume()) << cluster_->why();
  } else {
    ASSERT_TRUE(cluster_->restart(kind)) << cluster_->why();
  }
  // The same session reads again, and a new logon succeeds, without a restart of the server.
  EXPECT_EQ(read_once_back("DEFCT00000010"), before);
  EXPECT_NE(read_description("DEFCT00009999").find("TXLSV0779E"), std::string::npos);
  zrrpc_test::RpcConnection other;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  EXPECT_EQ(logon(other).size(), 16u);
}

// A query read 100 rows a call, sorted by a text, over 325 records, whose next call meets the outage: its
// reply is an error reply whole (never rows cut short by one), and the same call made again once the database
// is back gives the rows that were due, so that paging on gives every row once, numbered on, as a fresh run
// gives them.
TEST_P(DatabaseOutage, AQueryPageMetByTheOutageIsAnErrorReplyAndComesWholeOnItsReturn) {
  constexpr int kAdded = 300;
  constexpr int kCall = 100;
  {
    // Added as another process adds them, each with a Headline of its own.
    storecommon::StoreDb installation(storecommon::PgDb::connect(cluster_->conninfo()));
    storecommon::StoreStmt userdb(installation,
                                  "SELECT file FROM zr_installation.userdb WHERE name = 'DEFCT'");
    ASSERT_TRUE(userdb.step());
    storecommon::StoreDb db(
        storecommon::PgDb::connect(cluster_->conninfo(), "SET search_path TO " + userdb.utf8(0)));
    storecommon::StoreStmt records(
        db,
        "INSERT INTO entity(entity_def_id, name) SELECT d.id, 'ADDED' || i FROM entity_def d, "
        "generate_series(1, ?1) AS i WHERE d.name = 'Defect'");
    records.bind(1, kAdded).run();
    storecommon::StoreStmt values(
        db,
        "INSERT INTO field_value(entity_id, field_id, position, value) SELECT e.id, f.id, 0, 'Added ' || "
        "(e.id * 7919 % 1000) FROM entity e JOIN field_def f ON f.entity_def_id = e.entity_def_id AND f.name "
        "= 'Headline' WHERE e.name LIKE 'ADDED%'");
    values.run();
    ASSERT_EQ(values.changes(), kAdded);
  }
  const std::string repository = "SAMPL/DEFCT";
  const std::string request = zrrpc_test::query_request(
      repository, "Defect",
      zrrpc_test::query_column(repository, "Defect", "id") +
          zrrpc_test::query_column(repository, "Defect", "Headline",
                                   "<CTG:sort-info><CTG:sort-index>1</CTG:sort-index></CTG:sort-info>"));
  // "error", or a page's rows "number:values" one a line, with its handle's 16 bytes in `handle`.
  const auto call = [&](const std::string& arguments, std::string& handle) {
    RpcReply reply;
    if (!connection_.call(++xid_, 7, arguments, reply) || reply.accept_stat != zrrpc_test::SUCCESS)
      return std::string("no answer");
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      zrrpc_test::read_error_body(in);
      return std::string(in.at_end() && !in.failed() ? "error" : "an error reply with more after it");
    }
    const zrrpc_test::Page page = zrrpc_test::read_page(reply.results);
    if (!page.well_formed) return std::string("a reply that does not read");
    handle = page.handle.size() == 16 ? page.handle : std::string();
    std::string rows;
    for (const zrrpc_test::Row& row : page.rows) rows += std::to_string(row.number) + ":" + row.values + "\n";
    return rows;
  };
  // Every row, read before the outage.
  std::string handle;
  std::string expected = call(zrrpc_test::first_query_call(session_, kCall, request), handle);
  while (!handle.empty()) expected += call(zrrpc_test::next_query_call(session_, kCall, handle), handle);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 25 + kAdded) << expected;
  std::string read = call(zrrpc_test::first_query_call(session_, kCall, request), handle);
  ASSERT_EQ(handle.size(), 16u) << read;
  const std::string kind = GetParam();
  if (kind == "stop") {
    ASSERT_TRUE(cluster_->stop());
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(call(zrrpc_test::next_query_call(session_, kCall, handle), handle), "error");
    ASSERT_TRUE(cluster_->resume());
  } else {
    ASSERT_TRUE(cluster_->restart(kind));
  }
  // Once back, the call gives the rows that were due (the first tries may still meet the old connection).
  std::string rows = "error";
  for (int i = 0; i < kTriesAfterReturn && rows == "error"; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rows = call(zrrpc_test::next_query_call(session_, kCall, handle), handle);
  }
  read += rows;
  while (!handle.empty() && rows.find(':') != std::string::npos) {
    rows = call(zrrpc_test::next_query_call(session_, kCall, handle), handle);
    read += rows;
  }
  EXPECT_EQ(read, expected);
}

INSTANTIATE_TEST_SUITE_P(Outages, DatabaseOutage, ::testing::Values("fast", "immediate", "stop"));

// The first commit after the database's return, through connections the server held from before and that
// were idle through the outage, stores at its first try: each was found closed and replaced before its use.
class FirstCommitAfterAnOutage : public DatabaseOutage {};

TEST_P(FirstCommitAfterAnOutage, StoresAtItsFirstTry) {
  zrrpc_test::DatabaseClient client;
  ASSERT_EQ(client.logon(server_.port()), "");
  ASSERT_EQ(client.append("DEFCT00000010", "before"), "stored");
  ASSERT_TRUE(outage(GetParam()));
  EXPECT_EQ(client.append("DEFCT00000010", "after"), "stored");
  const std::string description = client.read_description("DEFCT00000010");
  EXPECT_NE(description.find(" before after"), std::string::npos) << description;
}

INSTANTIATE_TEST_SUITE_P(Outages, FirstCommitAfterAnOutage,
                         ::testing::Values("fast", "immediate", "stop", "kill"));

// Every call that reaches the store while its database server is stopped answers the store's failure,
// never "not found", "does not exist" or an empty result, each a row of the table. The reference put is
// checked up front (DUVIRAD_UPFRONT_REC_REF_VALIDATE), where a look-up's failure once read as "no such
// record".
class CallsDuringAnOutage : public DatabaseOutage {};

TEST_P(CallsDuringAnOutage, EachAnswersTheStoreFailure) {
  ServerProcess checking;
  ASSERT_TRUE(checking.start(
      {}, {"ZRSTORE_HOME=" + home_, "ZRSTORE_PG_CONNECT_TIMEOUT=2", "DUVIRAD_UPFRONT_REC_REF_VALIDATE=1"}));
  ASSERT_TRUE(checking.read_handshake()) << checking.standard_error();
  zrrpc_test::DatabaseClient client;
  ASSERT_EQ(client.logon(checking.port()), "");
  std::string edit;
  ASSERT_EQ(client.open_edit("DEFCT00000010", edit), "");
  ASSERT_TRUE(cluster_->stop()) << cluster_->why();
  const struct {
    const char* call;
    std::function<std::string()> answer;
  } cases[] = {
      {"a read of a stored record", [&] { return client.read_description("DEFCT00000010"); }},
      {"a read of a record that is not there", [&] { return client.read_description("DEFCT00009999"); }},
      {"an edit of a stored record",
       [&] {
         std::string handle;
         return client.open_edit("DEFCT00000011", handle);
       }},
      {"a reference put by name", [&] { return client.put_field(edit, "Project", "Alpha"); }},
      {"a commit", [&] { return client.deliver(edit); }},
      {"a delete", [&] { return client.delete_record("DEFCT00000011"); }},
      {"a logon",
       [&] {
         zrrpc_test::DatabaseClient other;
         return other.logon(checking.port());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string answer = c.answer();
    EXPECT_NE(answer.find(zrrpc_test::kStoreFailed), std::string::npos) << answer;
    for (const char* never : {"not found", "does not exist"})
      EXPECT_EQ(answer.find(never), std::string::npos) << answer;
  }
  ASSERT_TRUE(cluster_->resume()) << cluster_->why();
  EXPECT_FALSE(checking.sanitizer_report()) << checking.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Outages, CallsDuringAnOutage, ::testing::Values("stop"));

// What one writing client was told: its tokens told stored, told not stored, and answers no commit may get.
struct Told {
  std::vector<std::string> stored;
  std::vector<std::string> failed;
  std::vector<std::string> faults;
  std::atomic<int> stored_count{0};
  std::atomic<int> failed_count{0};
};

// Two servers on the installation, two writing clients on each, each appending its tokens to a record of
// its own, while the cluster is restarted (fast, immediate) or stopped until every client met the outage
// and started again.
class WritersAcrossAnOutage : public DatabaseOutage {
 protected:
  static constexpr int kClients = 4;
  // Each client's own record.
  static constexpr const char* kRecords[kClients] = {"DEFCT00000010", "DEFCT00000011", "DEFCT00000003",
                                                     "DEFCT00000001"};
  // Commits a client tries after the database's return before it counts as not served again.
  static constexpr int kTriesAfterReturn = 100;

  // Whether a commit's answer says plainly that nothing was stored.
  static bool says_not_stored(const std::string& answer) {
    return answer.find(zrrpc_test::kStoreFailed) != std::string::npos &&
           answer.find("cannot be found out") == std::string::npos;
  }
};

TEST_P(WritersAcrossAnOutage, NoAcknowledgedEditIsLostNoneRefusedIsStoredAndBothServersServeOnItsReturn) {
  ServerProcess second;
  ASSERT_TRUE(second.start({}, {"ZRSTORE_HOME=" + home_, "ZRSTORE_PG_CONNECT_TIMEOUT=2"}));
  ASSERT_TRUE(second.read_handshake()) << second.standard_error();
  const unsigned short ports[2] = {server_.port(), second.port()};
  const std::string kind = GetParam();
  std::vector<Told> told(kClients);
  std::atomic<bool> outage_over{false};
  std::atomic<int> done{0};
  // Each client commits until the outage is over and it then had three commits stored.
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      zrrpc_test::DatabaseClient client;
      const std::string logon = client.logon(ports[c % 2], c < 2 ? "alice" : "nora");
      if (!logon.empty()) told[c].faults.push_back("logon: " + logon);
      const std::string record = kRecords[c];
      int stored_after = 0;
      int tries_after = 0;
      for (int round = 1; logon.empty() && stored_after < 3 && tries_after < kTriesAfterReturn; ++round) {
        const std::string token = "c" + std::to_string(c) + "r" + std::to_string(round);
        const bool over = outage_over;
        if (over) ++tries_after;
        const std::string answer = client.append(record, token);
        if (answer == "stored") {
          told[c].stored.push_back(token);
          ++told[c].stored_count;
          if (over) ++stored_after;
          continue;
        }
        if (says_not_stored(answer)) {
          told[c].failed.push_back(token);
        } else if (answer.find(zrrpc_test::kStoreFailed) == std::string::npos) {
          told[c].faults.push_back(token + ": " + answer);
        }
        ++told[c].failed_count;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (stored_after < 3) told[c].faults.push_back("the client stored nothing after the return");
      ++done;
    });
  }
  auto all = [&](auto condition) {
    for (int i = 0; i < 600; ++i) {
      bool holds = true;
      for (const Told& t : told) holds = holds && condition(t);
      if (holds || done == kClients) return holds;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  const bool wrote = all([](const Told& t) { return t.stored_count >= 2; });
  bool out = false;
  bool back = false;
  if (wrote) {
    if (kind == "stop") {
      out = cluster_->stop();
      // Stopped until every client met the outage twice.
      all([](const Told& t) { return t.failed_count >= 2; });
      back = cluster_->resume();
    } else {
      out = back = cluster_->restart(kind);
    }
  }
  outage_over = true;
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c)
    for (const std::string& fault : told[c].faults) ADD_FAILURE() << "client " << c << ": " << fault;
  ASSERT_TRUE(wrote) << "the clients did not write before the outage";
  ASSERT_TRUE(out && back);

  // What the installation holds, read afresh on each server: every token told stored once, none told
  // failed.
  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    const std::string record = kRecords[c];
    std::string stored[2];
    for (int s = 0; s < 2; ++s) {
      zrrpc_test::DatabaseClient reader;
      ASSERT_EQ(reader.logon(ports[s]), "");
      stored[s] = reader.read_description(record);
    }
    EXPECT_EQ(stored[0], stored[1]);
    const std::string text = stored[0] + " ";
    for (const std::string& token : told[c].stored)
      EXPECT_NE(text.find(" " + token + " "), std::string::npos) << token << " told stored is lost";
    for (const std::string& token : told[c].failed)
      EXPECT_EQ(text.find(" " + token + " "), std::string::npos) << token << " told failed is stored";
  }
  EXPECT_FALSE(second.sanitizer_report()) << second.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Outages, WritersAcrossAnOutage, ::testing::Values("fast", "immediate", "stop"));

}  // namespace
