// Speed of query paging: execute_query over 100,000 generated records, read through the real zrrpc over TCP
// at 1,000 rows a page, against reading the same rows straight from the store's SQLite file in one
// statement. Each round reads all rows once each way, the side that starts turning from round to round; the
// median of the rounds' ratios of rows per second (ours over direct) is printed with its spread and the
// machine's load, the server's resident memory after the first page and after the last, which stays flat
// because only one page is ever held, and the server's processor time per row (`--rounds=N`, 11).
//
// With --backend=postgres a second zrrpc serves the same records from a database of a private PostgreSQL
// cluster the bench starts and stops (bench/pg_bench_cluster.h); its paging runs in the same rounds against
// reading the same rows straight from PostgreSQL through libpq in one statement, beside the SQLite sides.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/pg_bench_cluster.h"
#include "bench/process_cpu.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

constexpr int k_rows = 100000;
constexpr int k_page = 1000;

// One zrrpc over the generated records on one back end, logged on.
struct Backend {
  std::string home;
  // The user database: its SQLite file, or on the server the database's connection string and the schema.
  std::string userdb_file;
  std::string conninfo;
  std::string schema;
  std::string session;
  zrrpc_test::ServerProcess* server = nullptr;
  long rss_first_kb = 0;
  // The time of each round's first page, in milliseconds.
  std::vector<double> first_page_ms;
  long rss_last_kb = 0;
  // The server's processor time per row of each round's paging, in microseconds.
  std::vector<double> server_us_per_row;
};

Backend g_sqlite;
Backend g_postgres;
bench::PgBenchCluster g_cluster;

// The direct reading of the rows, on either back end.
constexpr const char* k_direct_sql =
    "SELECT e.id, e.name, (SELECT value FROM field_value WHERE entity_id = e.id AND field_id = "
    "(SELECT id FROM field_def WHERE name = 'Headline') ORDER BY position LIMIT 1) "
    "FROM entity e ORDER BY e.id";

// Rows per second of one pass that started at `start`.
double rate_since(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return seconds.count() > 0 ? k_rows / seconds.count() : 0;
}

std::string ns(Kesh::XmlTag::Id tag) {
  const Kesh::UString uri = Kesh::XmlTag::lookup(tag).ns();
  return uri.utf8_str().std_str();
}

std::string selector(const std::string& name, Kesh::Selector::namespace_t space) {
  Kesh::Selector s(space, Kesh::UString(Kesh::Utf8String(name)), Kesh::Selector::DOMAIN_ZR,
                   Kesh::UString(Kesh::Utf8String("BENCH/ROWS")));
  return s.to_string_with_domain().utf8_str().std_str();
}

std::string request() {
  std::string columns;
  for (const char* field : {"id", "Headline"}) {
    columns += "<CTG:column><CTG:field-path><CTG:field><CTG:definition>" +
               selector(std::string("Item/") + field, Kesh::Selector::NS_FIELD) +
               "</CTG:definition></CTG:field></CTG:field-path></CTG:column>";
  }
  return "<CTG:execute-query xmlns:CTG=\"" + ns(Kesh::XmlTag::CTG_DEFINITION) + "\" xmlns:TEAM=\"" +
         ns(Kesh::XmlTag::TEAM_HREF) + "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
         selector("Item", Kesh::Selector::NS_RECORD) +
         "</TEAM:href></CTG:primary-record-type><CTG:display-fields>" + columns +
         "</CTG:display-fields></CTG:definition></CTG:execute-query>";
}

long resident_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Reads a page in place: its words, and its strings passed over unless asked for, as the direct side looks at
// its rows' texts without copying them. A read past the end sets `failed`.
class PageScan {
 public:
  explicit PageScan(const std::string& bytes) : bytes_(bytes) {}
  uint32_t u32() {
    if (failed || bytes_.size() - pos_ < 4) return fail();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + pos_;
    pos_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  // Passes over a string; answers its length.
  size_t skip() {
    const size_t size = u32();
    const size_t padded = size + (4 - size % 4) % 4;
    if (failed || bytes_.size() - pos_ < padded) return fail();
    pos_ += padded;
    return size;
  }
  std::string string() {
    const size_t at = pos_ + 4;
    const size_t size = skip();
    return failed ? std::string() : bytes_.substr(at, size);
  }
  bool failed = false;

 private:
  uint32_t fail() {
    failed = true;
    pos_ = bytes_.size();
    return 0;
  }
  const std::string& bytes_;
  size_t pos_ = 0;
};

// Reads one page: the rows it carries and the handle that ends it.
int read_page(const std::string& body, std::string* handle) {
  PageScan in(body);
  if (in.u32() != 0) return -1;
  if (in.u32() != 0) in.u32();
  in.u32();
  in.u32();
  in.u32();
  for (uint32_t n = in.u32(); n > 0 && !in.failed; --n) in.u32();
  for (uint32_t n = in.u32(); n > 0 && !in.failed; --n) in.skip();
  in.u32();
  int rows = 0;
  while (in.u32() == 1 && !in.failed) {
    in.u32();
    while (in.u32() == 1 && !in.failed) {
      const uint32_t kind = in.u32();
      if (kind == 0) {
        in.u32();
        in.skip();
        in.skip();
      } else if (kind == 1) {
        in.u32();
        in.skip();
      }
    }
    if (in.u32() != 0) {
      in.u32();
      if (in.u32() == 2) {
        in.u32();
        in.u32();
      } else {
        in.skip();
        in.skip();
      }
    }
    ++rows;
  }
  *handle = in.string();
  return in.failed ? -1 : rows;
}

zrrpc_test::XdrWriter header(const Backend& backend) {
  zrrpc_test::XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(backend.session)).string("en_US").i32(7);
  return w;
}

zrstore::FixtureInstallation generated_records() {
  std::string items;
  items.reserve(static_cast<size_t>(k_rows) * 110);
  for (int i = 1; i <= k_rows; ++i) {
    items += "<record type=\"Item\" state=\"New\"><value field=\"Headline\">Generated item " +
             std::to_string(i) + "</value></record>";
  }
  return zrstore::read_fixture_text(
      "<installation><dbset name=\"BENCH\"><userdb name=\"ROWS\" hard-query-limit=\"0\">"
      "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
      "<field name=\"Headline\" type=\"short-string\"/><action name=\"Submit\" type=\"submit\" "
      "to=\"New\"/>"
      "</record-type>" +
      items +
      "</userdb><user login=\"bench\" password=\"pw-bench\" "
      "subscribe-all=\"true\"/></dbset></installation>");
}

// The SQLite file of the user database ROWS of the home's installation file.
bool find_userdb_file(Backend& backend) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((backend.home + "/installation.zrdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT file FROM userdb WHERE name = 'ROWS'", -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW)
    backend.userdb_file = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  if (!backend.userdb_file.empty() && backend.userdb_file[0] != '/')
    backend.userdb_file = backend.home + "/" + backend.userdb_file;
  return !backend.userdb_file.empty();
}

// The schema of the user database ROWS in the installation's database (its row's `file`).
bool find_userdb_schema(Backend& backend) {
  PGconn* conn = PQconnectdb(backend.conninfo.c_str());
  PGresult* result = PQexec(conn, "SELECT file FROM zr_installation.userdb WHERE name = 'ROWS'");
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
    backend.schema = PQgetvalue(result, 0, 0);
  PQclear(result);
  PQfinish(conn);
  return !backend.schema.empty();
}

// Builds the records into a new home (into the database `conninfo` names, when it names one), starts zrrpc
// on it and logs on.
bool start_backend(Backend& backend, const zrstore::FixtureInstallation& records,
                   const std::string& conninfo) {
  backend.home = bench::make_scratch_dir("zrrpc_query_bench.");
  if (backend.home.empty()) return false;
  backend.conninfo = conninfo;
  try {
    bench::build_on_backend(records, backend.home, conninfo);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrrpc_query_bench: %s\n", e.what());
    return false;
  }
  if (!(conninfo.empty() ? find_userdb_file(backend) : find_userdb_schema(backend))) return false;

  backend.server = new zrrpc_test::ServerProcess();
  if (!backend.server->start({}, {"ZRSTORE_HOME=" + backend.home}) || !backend.server->read_handshake())
    return false;
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) return false;
  zrrpc_test::RpcReply reply;
  if (!connection.call(1, zrrpc_test::kProcLogin,
                       zrrpc_test::login_arguments({"BENCH/ROWS", "bench", "pw-bench"}), reply))
    return false;
  zrrpc_test::XdrReader in(reply.results);
  if (in.u32() != 0 || in.u32() != 16) return false;
  backend.session = in.rest();
  return true;
}

void stop_backend(Backend& backend) {
  delete backend.server;
  backend.server = nullptr;
  if (!backend.home.empty()) bench::remove_scratch_dir(backend.home);
}

// -1 after a message on the page the server refused or answered in a form read_page does not read.
double refused(const zrrpc_test::RpcReply& reply, long page) {
  zrrpc_test::XdrReader in(reply.results);
  const uint32_t status = in.u32();
  std::fprintf(stderr, "zrrpc_query_bench: page %ld answered with status %u (%zu bytes)\n", page, status,
               reply.results.size());
  return -1;
}

// Rows per second of paging through every row; -1 when a page failed or rows were missing.
double zrrpc_paging(Backend& backend) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) return -1;
  // The first page runs the query over every record; the wait for it is part of the figure, not a hang.
  connection.set_reply_guard_ms(600000);
  uint32_t xid = 10;
  const std::string text = request();
  const long long ns_before = bench::cpu_ns(backend.server->pid());
  const auto start = std::chrono::steady_clock::now();
  std::string handle;
  zrrpc_test::RpcReply reply;
  if (!connection.call(++xid, 7,
                       header(backend).i32(k_page).boolean(false).boolean(false).string(text).bytes(), reply))
    return -1;
  long total = read_page(reply.results, &handle);
  if (total < 0) return refused(reply, 1);
  backend.first_page_ms.push_back(
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  backend.rss_first_kb = resident_kb(backend.server->pid());
  while (total > 0 && handle.size() == 16) {
    if (!connection.call(++xid, 7,
                         header(backend).i32(k_page).boolean(true).raw(zrrpc_test::handle_of(handle)).bytes(),
                         reply))
      return -1;
    const int rows = read_page(reply.results, &handle);
    if (rows < 0) return refused(reply, total / k_page + 1);
    total += rows;
  }
  const double rate = rate_since(start);
  const long long server_ns = bench::cpu_ns(backend.server->pid()) - ns_before;
  backend.rss_last_kb = resident_kb(backend.server->pid());
  if (total != k_rows) {
    std::fprintf(stderr, "zrrpc_query_bench: the pages held %ld rows, not %d\n", total, k_rows);
    return -1;
  }
  backend.server_us_per_row.push_back(static_cast<double>(server_ns) / 1000.0 / k_rows);
  return rate;
}

// Rows per second of reading the same rows straight from SQLite.
double direct_sqlite() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(g_sqlite.userdb_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, k_direct_sql, -1, &s, nullptr);
  long rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    const unsigned char* headline = sqlite3_column_text(s, 2);
    bytes += (name ? 1 : 0) + (headline ? 1 : 0);
    ++rows;
  }
  sqlite3_finalize(s);
  const double rate = rate_since(start);
  sqlite3_close(db);
  return rows == k_rows && bytes > 0 ? rate : -1;
}

// Rows per second of reading the same rows straight from PostgreSQL through libpq: one statement on a
// connection of its own (made before the clock starts, as the SQLite side opens its file), its whole result
// at once, without the server's just-in-time compiling, which would only add its time to a plain read.
double direct_postgres() {
  PGconn* conn = PQconnectdb(g_postgres.conninfo.c_str());
  PGresult* path = PQexec(conn, ("SET search_path TO " + g_postgres.schema + "; SET jit = off").c_str());
  const bool connected = PQresultStatus(path) == PGRES_COMMAND_OK;
  PQclear(path);
  if (!connected) {
    std::fprintf(stderr, "zrrpc_query_bench: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  PGresult* result = PQexec(conn, k_direct_sql);
  long rows = 0;
  size_t bytes = 0;
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    rows = PQntuples(result);
    for (int i = 0; i < rows; ++i) {
      bytes += (PQgetisnull(result, i, 1) ? 0 : 1) + (PQgetisnull(result, i, 2) ? 0 : 1);
      benchmark::DoNotOptimize(PQgetvalue(result, i, 1));
      benchmark::DoNotOptimize(PQgetvalue(result, i, 2));
    }
  }
  PQclear(result);
  const double rate = rate_since(start);
  PQfinish(conn);
  return rows == k_rows && bytes > 0 ? rate : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  const bool postgres = bench::postgres_backend(argc, argv, ok);
  std::printf("before: %s\n", bench::machine_load().c_str());
  if (ok) {
    const zrstore::FixtureInstallation records = generated_records();
    ok = start_backend(g_sqlite, records, std::string());
    if (ok && postgres) ok = g_cluster.start();
    if (ok && postgres) {
      const std::string conninfo = g_cluster.create_database("query_bench");
      ok = !conninfo.empty() && start_backend(g_postgres, records, conninfo);
    }
  }
  if (!ok) {
    std::fprintf(stderr, "zrrpc_query_bench: set-up failed\n");
    stop_backend(g_postgres);
    stop_backend(g_sqlite);
    return 1;
  }
  bench::Rounds r;
  r.add("zrrpc", [] { return zrrpc_paging(g_sqlite); });
  r.add("direct", direct_sqlite);
  if (postgres) {
    r.add("zrrpc on PostgreSQL", [] { return zrrpc_paging(g_postgres); });
    r.add("direct from PostgreSQL", direct_postgres);
  }
  ok = r.run(static_cast<int>(bench::option(argc, argv, "rounds", 11)));
  std::printf("after: %s\n", bench::machine_load().c_str());
  stop_backend(g_postgres);
  stop_backend(g_sqlite);
  g_cluster.stop();
  if (!ok) return 1;
  struct Figure {
    const char* ours;
    const char* direct;
    const Backend* backend;
  };
  std::vector<Figure> figures = {{"zrrpc", "direct", &g_sqlite}};
  if (postgres) figures.push_back({"zrrpc on PostgreSQL", "direct from PostgreSQL", &g_postgres});
  for (const Figure& f : figures) {
    for (const char* side : {f.ours, f.direct})
      std::printf("%-22s %s rows/s\n", side, bench::describe(r.spread(side), "%.0f").c_str());
    const bench::Spread ratio = r.ratio(f.ours, f.direct);
    std::printf("%s / %s, round by round: %s (target at least 0.50: %s)\n", f.ours, f.direct,
                bench::describe(ratio).c_str(), ratio.median >= 0.5 ? "met" : "MISSED");
    std::printf("%s resident memory: %ld kB after the first page, %ld kB after the last\n", f.ours,
                f.backend->rss_first_kb, f.backend->rss_last_kb);
    std::printf("%s first page after %s ms\n", f.ours,
                bench::describe(bench::spread_of(f.backend->first_page_ms), "%.1f").c_str());
    std::printf("%s server processor time per row: %s us\n", f.ours,
                bench::describe(bench::spread_of(f.backend->server_us_per_row), "%.3f").c_str());
  }
  if (postgres) {
    const double sqlite_ms = bench::spread_of(g_sqlite.first_page_ms).median;
    const double pg_ms = bench::spread_of(g_postgres.first_page_ms).median;
    const double times = sqlite_ms > 0 ? pg_ms / sqlite_ms : 0;
    std::printf("first page on PostgreSQL / on SQLite: %.1f ms / %.1f ms = %.2f (target at most 3: %s)\n",
                pg_ms, sqlite_ms, times, times <= 3 ? "met" : "MISSED");
  }
  return 0;
}
