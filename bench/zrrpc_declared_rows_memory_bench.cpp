// The memory large rows of declared SQL cost zrrpc, over TCP, on the sample installation in SQLite files and,
// with --backend=postgres, on a private cluster too: the rise of the server's peak resident size (VmHWM over
// the resident size before, the peak reset through /proc/<pid>/clear_refs) while
// - one call reads --rows rows of --kilobytes kB in one page (1,000 rows of 100 kB by default), and
// - --open result sets of 1 MB rows (4 by default) are each run and read one row a call, and kept open;
// and, for the open result sets, what the server still holds once their calls are over. On the cluster also
// a statement whose planning folds 40 texts of 100 MB: how long until it is refused, and the largest
// resident size a process of the cluster reached meanwhile. Each figure is printed against the bound the
// store keeps:
// - a call holds one run of rows at a time (AdResultSet::kMaxRunBytes, with the row that reaches it, its
//   texts in UTF-16) and its statement's current rows (on the server a batch, PgStmt::kCursorBatchBytes or
//   one row; on SQLite the engine's one row, with its pages and a sort, DeclaredSql::kEngineCacheBytes each);
// - an open result set keeps its statement's current rows between calls.
// The target is the bound and as much again for what the allocator keeps of a call's frees.
//
//   zrrpc_declared_rows_memory_bench [--rows=N] [--kilobytes=N] [--open=N] [--backend=sqlite|postgres]
//
// Run from the build folder (TAV_BUILD_DIR, as the tests are) after building zrrpc.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/pg_bench_cluster.h"
#include "platform/storecommon/pg_db.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/query/declared_sql.h"
#include "platform/zrstore/query/declared_sql_pg.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "server/tav/common/request_memory_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;

constexpr uint32_t kExecuteQuery = 7;
constexpr double kMiB = 1 << 20;

// `rows` rows numbered from 1, each with a text of `bytes` characters, made as cheaply as each back end
// makes them, so that the figures are those of the rows and not of the statement.
std::string rows_of(bool postgres, long rows, long bytes) {
  const std::string n = std::to_string(rows);
  const std::string b = std::to_string(bytes);
  if (postgres) return "SELECT g, repeat('x', " + b + ") AS t FROM generate_series(1, " + n + ") g";
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i &lt; " + n +
         ") SELECT i, printf('%.*c', " + b + ", 'x') AS t FROM n";
}

std::string declared_request(const std::string& sql) {
  return zrrpc_test::declared_query_request("SAMPL/DEFCT", "Defect", sql);
}

// One zrrpc over the sample on one back end.
struct Side {
  const char* name;
  bool postgres;
  std::string home;
  std::unique_ptr<zrrpc_test::ServerProcess> server;
};

bool start(Side& side, const std::string& conninfo) {
  side.home = bench::make_scratch_dir("zrrpc_declared_rows_bench.");
  if (side.home.empty()) return false;
  try {
    bench::build_on_backend(zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE), side.home, conninfo);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrrpc_declared_rows_memory_bench: %s\n", e.what());
    return false;
  }
  side.server = std::make_unique<zrrpc_test::ServerProcess>();
  return side.server->start({}, {"ZRSTORE_HOME=" + side.home}) && side.server->read_handshake();
}

// A logged-on connection of admin (who may run declared SQL); empty session when it failed.
std::string log_on(const Side& side, RpcConnection& connection) {
  if (!connection.connect_to("127.0.0.1", side.server->port())) return std::string();
  // A reply of hundreds of MB takes a while on a loaded machine; only the memory counts here.
  connection.set_reply_guard_ms(300000);
  const std::string session =
      zrrpc_test::login_handle(connection, 1, {"SAMPL/DEFCT", "admin", "sample-admin"});
  return session.size() == 16 ? session : std::string();
}

// Rows a reply gave, -1 for an error reply, whose message goes to standard error.
long rows_of_reply(const RpcReply& reply) {
  const zrrpc_test::Page page = zrrpc_test::read_page(reply.results);
  if (page.error)
    std::fprintf(stderr, "zrrpc_declared_rows_memory_bench: %s\n", page.failure.message.c_str());
  return page.error ? -1 : static_cast<long>(page.rows.size());
}

void print(const char* what, long long bytes, double bound) {
  if (bytes < 0) {
    std::printf("  %-52s failed\n", what);
    return;
  }
  std::printf("  %-52s %8.1f MiB   bound %6.1f MiB, target at most %6.1f MiB: %s\n", what, bytes / kMiB,
              bound / kMiB, 2 * bound / kMiB, bytes <= 2 * bound ? "met" : "MISSED");
}

// The processes of the cluster whose parent is `postmaster`, and the largest resident size any of them
// reaches while `watch` holds, sampled every 20 ms.
class ClusterPeak {
 public:
  explicit ClusterPeak(int postmaster)
      : sampler_([this, postmaster] {
          while (!done_) {
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
              const std::string name = entry.path().filename().string();
              if (name.find_first_not_of("0123456789") != std::string::npos) continue;
              std::ifstream status(entry.path() / "status");
              long parent = 0;
              long resident = 0;
              for (std::string line; std::getline(status, line);) {
                if (line.rfind("PPid:", 0) == 0) parent = std::atol(line.c_str() + 5);
                if (line.rfind("VmRSS:", 0) == 0) resident = std::atol(line.c_str() + 6);
              }
              if (parent == postmaster) peak_kib_ = std::max<long>(peak_kib_, resident);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~ClusterPeak() { stop(); }
  long stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
    return peak_kib_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_kib_{0};
  std::thread sampler_;
};

void measure_planning(const Side& side, int postmaster) {
  std::string terms;
  for (int i = 0; i < 40; ++i)
    terms +=
        (i ? ", " : "") + std::string("length(repeat(repeat('x', 1000000), 100)) + ") + std::to_string(i);
  RpcConnection connection;
  const std::string session = log_on(side, connection);
  ClusterPeak peak(postmaster);
  const auto start = std::chrono::steady_clock::now();
  RpcReply reply;
  const bool answered =
      !session.empty() &&
      connection.call(3, kExecuteQuery,
                      zrrpc_test::first_query_call(session, 1, declared_request("SELECT " + terms)), reply);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long kib = peak.stop();
  const zrrpc_test::Page page = zrrpc_test::read_page(reply.results);
  const bool refused =
      answered && page.error && page.failure.message.find("it ran too long") != std::string::npos;
  std::printf("  %-52s %s after %.1f s (bound %.0f s), a process of the cluster at most %.0f MiB\n",
              "a statement whose planning folds 40 texts of 100 MB", refused ? "refused" : "NOT REFUSED",
              seconds, zrstore::DeclaredSqlPg::kStatementTimeoutMs / 1000.0, kib / 1024.0);
}

// What a statement's current rows of `row` bytes each hold: on the server a batch (its bound, or one row);
// on SQLite one row, with the engine's pages and a sort.
double statement_bound(const Side& side, double row) {
  if (side.postgres) return std::max(row, static_cast<double>(storecommon::PgStmt::kCursorBatchBytes));
  return row + 2.0 * zrstore::DeclaredSql::kEngineCacheBytes;
}

void measure(const Side& side, long rows, long kilobytes, int open) {
  std::printf("%s:\n", side.name);
  const double row = kilobytes * 1000.0;
  const double statement = statement_bound(side, row);
  {
    RpcConnection connection;
    const std::string session = log_on(side, connection);
    const tavcommon_test::PeakRise peak(side.server->pid());
    RpcReply reply;
    const bool answered =
        !session.empty() &&
        connection.call(
            2, kExecuteQuery,
            zrrpc_test::first_query_call(session, static_cast<int>(rows),
                                         declared_request(rows_of(side.postgres, rows, kilobytes * 1000))),
            reply);
    const long got = answered ? rows_of_reply(reply) : -1;
    if (!answered)
      std::fprintf(stderr, "no answer; the server said: %s\n", side.server->standard_error().c_str());
    const std::string what = "one call of " + std::to_string(rows) + " rows of " + std::to_string(kilobytes) +
                             " kB" + (got == rows ? "" : " (" + std::to_string(got) + " rows read)");
    print(what.c_str(), got == rows ? peak.bytes() : -1,
          static_cast<double>(AdResultSet::kMaxRunBytes) + 2 * row + statement);
  }
  {
    const double large = 1000 * 1000.0;
    const double kept_bound = statement_bound(side, large);
    RpcConnection connection;
    const std::string session = log_on(side, connection);
    const tavcommon_test::PeakRise peak(side.server->pid());
    bool ok = !session.empty();
    for (int i = 0; ok && i < open; ++i) {
      RpcReply reply;
      ok = connection.call(10 + static_cast<uint32_t>(i), kExecuteQuery,
                           zrrpc_test::first_query_call(
                               session, 1, declared_request(rows_of(side.postgres, 50, 1000 * 1000))),
                           reply) &&
           rows_of_reply(reply) == 1;
    }
    const std::string what = std::to_string(open) + " open result sets of 1 MB rows";
    print((what + ", peak").c_str(), ok ? peak.bytes() : -1,
          static_cast<double>(AdResultSet::kMaxRunBytes) + 2 * large + open * kept_bound);
    print((what + ", kept").c_str(), ok ? peak.kept() : -1, open * kept_bound);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrrpc_declared_rows_memory_bench",
                   "the memory large rows of declared SQL cost zrrpc over TCP, against the store's bound");
  const long rows = args.number("rows", 1000, 1, 100000, "rows of the one call");
  const long kilobytes = args.number("kilobytes", 100, 1, 4000, "kB of each row of the one call");
  const long open = args.number("open", 4, 1, 64, "result sets of 1 MB rows kept open");
  const bool postgres = bench::postgres_backend(args);
  args.done();
  std::printf("before: %s\n", bench::machine_load().c_str());
  std::printf("the rise of zrrpc's peak resident size, and what it keeps, against the store's bound\n");
  Side sqlite{"SQLite", false, std::string(), nullptr};
  bool ok = start(sqlite, std::string());
  if (ok) measure(sqlite, rows, kilobytes, static_cast<int>(open));
  bench::PgBenchCluster cluster;
  Side server{"PostgreSQL", true, std::string(), nullptr};
  if (ok && postgres) {
    const bool started = cluster.start();
    const std::string conninfo = started ? cluster.create_database("declared_rows_bench") : std::string();
    ok = !conninfo.empty() && start(server, conninfo);
    if (ok) {
      measure(server, rows, kilobytes, static_cast<int>(open));
      measure_planning(server, cluster.postmaster_pid());
    }
  }
  for (Side* side : {&sqlite, &server}) {
    side->server.reset();
    if (!side->home.empty()) bench::remove_scratch_dir(side->home);
  }
  cluster.stop();
  std::printf("after: %s\n", bench::machine_load().c_str());
  if (!ok) std::fprintf(stderr, "zrrpc_declared_rows_memory_bench: set-up failed\n");
  return ok ? 0 : 1;
}
