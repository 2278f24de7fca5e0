// Speed of query paging: execute_query over 100,000 generated records (`--records=N`), read through the real
// zrrpc over TCP at 1,000 rows a page, against reading the same rows straight from the store's SQLite file in
// one statement; once in id order and once sorted by a field (`--sort=FIELD`, Headline when absent, going
// down with `--sort=-FIELD`; the fields are Headline, a text, Size, a number, and Due, a date-time), each
// against the direct read sorted the same. Each round reads all rows once each way, the side that starts
// turning from round to round; the median of the rounds' ratios of rows per second (ours over direct) is
// printed with its spread and the machine's load, the server's resident memory after the first page and
// after the last, which stays flat because only one page is ever held, and the server's processor time per
// row (`--rounds=N`, 11).
//
// A page must cost a page whatever the records: the sorted query also pages over a quarter of the records
// (a second user database of the installation), and the rows a second over all the records are printed over
// those over the quarter. The first page of the sorted query (its sort included) is printed beside the
// direct sorted read of all the rows.
//
// With --backend=postgres a second zrrpc serves the same records from a database of a private PostgreSQL
// cluster the bench starts and stops (bench/pg_bench_cluster.h); its paging runs in the same rounds against
// reading the same rows straight from PostgreSQL through libpq in one statement, beside the SQLite sides.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/pg_bench_cluster.h"
#include "bench/process_cpu.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

constexpr int k_page = 1000;

// The records of the run and the field their sorted query sorts by.
int g_records = 100000;
std::string g_sort_field = "Headline";
bool g_descending = false;

// A user database of the installation: its name, its records and, on one back end, its SQLite file or its
// schema on the server, and the bench's session in it.
struct Database {
  std::string name;
  int records = 0;
  std::string userdb_file;
  std::string schema;
  std::string session;
};

// What a side's paging measured, round by round.
struct Paging {
  std::vector<double> first_page_ms;
  std::vector<double> server_us_per_row;
  long rss_first_kb = 0;
  long rss_last_kb = 0;
};

// One zrrpc over the generated records on one back end: all of them in ROWS, a quarter in QUARTER.
struct Backend {
  std::string home;
  std::string conninfo;
  Database all{"ROWS", 0, {}, {}, {}};
  Database quarter{"QUARTER", 0, {}, {}, {}};
  zrrpc_test::ServerProcess* server = nullptr;
  std::map<std::string, Paging> paging;
  // The seconds of each round's direct sorted read of all the rows.
  std::vector<double> direct_sorted_s;
};

Backend g_sqlite;
Backend g_postgres;
bench::PgBenchCluster g_cluster;

// The direct reading of the rows, on either back end: id order, or sorted by the field (one of the
// generated ones, checked before it is written here) and then by id, as the query sorts them: Size, an
// integer field, by its number (both back ends read "bigint" as an integer), the others by their text.
std::string direct_sql(bool sorted) {
  const std::string value_of =
      "(SELECT value FROM field_value WHERE entity_id = e.id AND field_id = "
      "(SELECT id FROM field_def WHERE name = '";
  const std::string first = "') ORDER BY position LIMIT 1)";
  std::string sql = "SELECT e.id, e.name, " + value_of + "Headline" + first;
  if (sorted && g_sort_field != "Headline") sql += ", " + value_of + g_sort_field + first;
  sql += " FROM entity e ORDER BY ";
  const std::string key = value_of + g_sort_field + first;
  if (sorted)
    sql += (g_sort_field == "Size" ? "CAST(" + key + " AS bigint)" : key) + (g_descending ? " DESC, " : ", ");
  return sql + "e.id";
}

double rate(long rows, double seconds) { return seconds > 0 ? static_cast<double>(rows) / seconds : 0; }

std::string ns(Kesh::XmlTag::Id tag) {
  const Kesh::UString uri = Kesh::XmlTag::lookup(tag).ns();
  return uri.utf8_str().std_str();
}

std::string selector(const Database& db, const std::string& name, Kesh::Selector::namespace_t space) {
  Kesh::Selector s(space, Kesh::UString(Kesh::Utf8String(name)), Kesh::Selector::DOMAIN_ZR,
                   Kesh::UString(Kesh::Utf8String("BENCH/" + db.name)));
  return s.to_string_with_domain().utf8_str().std_str();
}

// The query of the items' id and Headline, in id order or sorted by the field (shown after them when it is
// not Headline).
std::string request(const Database& db, bool sorted) {
  std::vector<std::string> fields = {"id", "Headline"};
  if (sorted && g_sort_field != "Headline") fields.push_back(g_sort_field);
  std::string columns;
  for (const std::string& field : fields) {
    columns += "<CTG:column><CTG:field-path><CTG:field><CTG:definition>" +
               selector(db, "Item/" + field, Kesh::Selector::NS_FIELD) +
               "</CTG:definition></CTG:field></CTG:field-path>";
    if (sorted && field == g_sort_field) {
      columns += std::string("<CTG:sort-info>") + (g_descending ? "<CTG:reverse-sort/>" : "") +
                 "<CTG:sort-index>1</CTG:sort-index></CTG:sort-info>";
    }
    columns += "</CTG:column>";
  }
  return "<CTG:execute-query xmlns:CTG=\"" + ns(Kesh::XmlTag::CTG_DEFINITION) + "\" xmlns:TEAM=\"" +
         ns(Kesh::XmlTag::TEAM_HREF) + "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
         selector(db, "Item", Kesh::Selector::NS_RECORD) +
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

zrrpc_test::XdrWriter header(const Database& db) {
  zrrpc_test::XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(db.session)).string("en_US").i32(7);
  return w;
}

std::string items(int records) {
  std::string xml;
  xml.reserve(static_cast<size_t>(records) * 220);
  for (int i = 1; i <= records; ++i) {
    char due[32];
    std::snprintf(due, sizeof due, "20%02d-%02d-%02d %02d:00:00", 10 + i % 20, 1 + i % 12, 1 + i % 28,
                  i % 24);
    xml += "<record type=\"Item\" state=\"New\"><value field=\"Headline\">Generated item " +
           std::to_string(i) + "</value><value field=\"Size\">" + std::to_string((i * 7919) % 100003) +
           "</value><value field=\"Due\">" + due + "</value></record>";
  }
  return xml;
}

zrstore::FixtureInstallation generated_records() {
  const std::string type =
      "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
      "<field name=\"Headline\" type=\"short-string\"/><field name=\"Size\" type=\"int\"/>"
      "<field name=\"Due\" type=\"date-time\"/><action name=\"Submit\" type=\"submit\" to=\"New\"/>"
      "</record-type>";
  return zrstore::read_fixture_text(
      "<installation><dbset name=\"BENCH\"><userdb name=\"ROWS\" hard-query-limit=\"0\">" + type +
      items(g_records) + "</userdb><userdb name=\"QUARTER\" hard-query-limit=\"0\">" + type +
      items(g_records / 4) +
      "</userdb><user login=\"bench\" password=\"pw-bench\" subscribe-all=\"true\"/></dbset></installation>");
}

// The SQLite file of the user database of the home's installation file.
bool find_userdb_file(const std::string& home, Database& db) {
  sqlite3* installation = nullptr;
  if (sqlite3_open_v2((home + "/installation.zrdb").c_str(), &installation, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(installation);
    return false;
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(installation, "SELECT file FROM userdb WHERE name = ?1", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, db.name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s) == SQLITE_ROW)
    db.userdb_file = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(installation);
  if (!db.userdb_file.empty() && db.userdb_file[0] != '/') db.userdb_file = home + "/" + db.userdb_file;
  return !db.userdb_file.empty();
}

// The schema of the user database in the installation's database (its row's `file`).
bool find_userdb_schema(const std::string& conninfo, Database& db) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  const char* values[] = {db.name.c_str()};
  PGresult* result = PQexecParams(conn, "SELECT file FROM zr_installation.userdb WHERE name = $1", 1, nullptr,
                                  values, nullptr, nullptr, 0);
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
    db.schema = PQgetvalue(result, 0, 0);
  PQclear(result);
  PQfinish(conn);
  return !db.schema.empty();
}

bool log_on(const Backend& backend, Database& db) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) return false;
  db.session = zrrpc_test::login_handle(connection, 1, {"BENCH/" + db.name, "bench", "pw-bench"});
  return !db.session.empty();
}

// Builds the records into a new home (into the database `conninfo` names, when it names one), starts zrrpc
// on it and logs on to both user databases.
bool start_backend(Backend& backend, const zrstore::FixtureInstallation& records,
                   const std::string& conninfo) {
  backend.home = bench::make_scratch_dir("zrrpc_query_bench.");
  if (backend.home.empty()) return false;
  backend.conninfo = conninfo;
  backend.all.records = g_records;
  backend.quarter.records = g_records / 4;
  try {
    bench::build_on_backend(records, backend.home, conninfo);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrrpc_query_bench: %s\n", e.what());
    return false;
  }
  for (Database* db : {&backend.all, &backend.quarter})
    if (!(conninfo.empty() ? find_userdb_file(backend.home, *db) : find_userdb_schema(conninfo, *db)))
      return false;
  backend.server = new zrrpc_test::ServerProcess();
  if (!backend.server->start({}, {"ZRSTORE_HOME=" + backend.home}) || !backend.server->read_handshake())
    return false;
  return log_on(backend, backend.all) && log_on(backend, backend.quarter);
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

// Rows per second of paging through every row of the database; -1 when a page failed or rows were missing.
double zrrpc_paging(Backend& backend, const Database& db, bool sorted, Paging& paging) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) return -1;
  // The first page runs the query over every record; the wait for it is part of the figure, not a hang.
  connection.set_reply_guard_ms(600000);
  uint32_t xid = 10;
  const std::string text = request(db, sorted);
  const long long ns_before = bench::cpu_ns(backend.server->pid());
  const auto start = std::chrono::steady_clock::now();
  std::string handle;
  zrrpc_test::RpcReply reply;
  if (!connection.call(++xid, 7, header(db).i32(k_page).boolean(false).boolean(false).string(text).bytes(),
                       reply))
    return -1;
  long total = read_page(reply.results, &handle);
  if (total < 0) return refused(reply, 1);
  paging.first_page_ms.push_back(
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  paging.rss_first_kb = resident_kb(backend.server->pid());
  while (total > 0 && handle.size() == 16) {
    if (!connection.call(
            ++xid, 7, header(db).i32(k_page).boolean(true).raw(zrrpc_test::handle_of(handle)).bytes(), reply))
      return -1;
    const int rows = read_page(reply.results, &handle);
    if (rows < 0) return refused(reply, total / k_page + 1);
    total += rows;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long server_ns = bench::cpu_ns(backend.server->pid()) - ns_before;
  paging.rss_last_kb = resident_kb(backend.server->pid());
  if (total != db.records) {
    std::fprintf(stderr, "zrrpc_query_bench: the pages held %ld rows, not %d\n", total, db.records);
    return -1;
  }
  paging.server_us_per_row.push_back(static_cast<double>(server_ns) / 1000.0 / db.records);
  return rate(total, seconds);
}

// Rows per second of reading the same rows straight from SQLite.
double direct_sqlite(bool sorted) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(g_sqlite.all.userdb_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  const std::string sql = direct_sql(sorted);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  long rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    const unsigned char* headline = sqlite3_column_text(s, 2);
    bytes += (name ? 1 : 0) + (headline ? 1 : 0);
    ++rows;
  }
  sqlite3_finalize(s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  if (sorted) g_sqlite.direct_sorted_s.push_back(seconds);
  return rows == g_sqlite.all.records && bytes > 0 ? rate(rows, seconds) : -1;
}

// Rows per second of reading the same rows straight from PostgreSQL through libpq: one statement on a
// connection of its own (made before the clock starts, as the SQLite side opens its file), its whole result
// at once, without the server's just-in-time compiling, which would only add its time to a plain read.
double direct_postgres(bool sorted) {
  PGconn* conn = PQconnectdb(g_postgres.conninfo.c_str());
  PGresult* path = PQexec(conn, ("SET search_path TO " + g_postgres.all.schema + "; SET jit = off").c_str());
  const bool connected = PQresultStatus(path) == PGRES_COMMAND_OK;
  PQclear(path);
  if (!connected) {
    std::fprintf(stderr, "zrrpc_query_bench: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return -1;
  }
  const std::string sql = direct_sql(sorted);
  const auto start = std::chrono::steady_clock::now();
  PGresult* result = PQexec(conn, sql.c_str());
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PQfinish(conn);
  if (sorted) g_postgres.direct_sorted_s.push_back(seconds);
  return rows == g_postgres.all.records && bytes > 0 ? rate(rows, seconds) : -1;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrrpc_query_bench",
                   "pages a query through zrrpc, in id order and sorted, against reading its rows directly");
  const bool postgres = bench::postgres_backend(args);
  g_records = static_cast<int>(args.number("records", 100000, 4, 10000000, "generated records"));
  const std::string sort =
      args.text("sort", "Headline", "the field of the sorted query, going down with a minus",
                "Headline|Size|Due|-Headline|-Size|-Due");
  const int rounds = static_cast<int>(args.number("rounds", 11, 1, 1000, "rounds"));
  args.done();
  g_descending = sort[0] == '-';
  g_sort_field = g_descending ? sort.substr(1) : sort;
  bool ok = true;
  std::printf("before: %s\n", bench::machine_load().c_str());
  {
    // The generated records are freed before the rounds.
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
  // The sides of one back end: ours and the direct read, in id order and sorted, and sorted over a quarter.
  struct Sides {
    std::string ours, direct, ours_sorted, direct_sorted, ours_quarter;
    Backend* backend;
  };
  std::vector<Sides> sides = {
      {"zrrpc", "direct", "zrrpc sorted", "direct sorted", "zrrpc sorted, 1/4", &g_sqlite}};
  if (postgres) {
    sides.push_back({"zrrpc on PostgreSQL", "direct from PostgreSQL", "zrrpc sorted on PostgreSQL",
                     "direct sorted from PostgreSQL", "zrrpc sorted on PostgreSQL, 1/4", &g_postgres});
  }
  bench::Rounds r;
  for (const Sides& s : sides) {
    Backend* b = s.backend;
    const bool pg = b == &g_postgres;
    r.add(s.ours, [b, s] { return zrrpc_paging(*b, b->all, false, b->paging[s.ours]); });
    r.add(s.direct, [pg] { return pg ? direct_postgres(false) : direct_sqlite(false); });
    r.add(s.ours_sorted, [b, s] { return zrrpc_paging(*b, b->all, true, b->paging[s.ours_sorted]); });
    r.add(s.direct_sorted, [pg] { return pg ? direct_postgres(true) : direct_sqlite(true); });
    r.add(s.ours_quarter, [b, s] { return zrrpc_paging(*b, b->quarter, true, b->paging[s.ours_quarter]); });
  }
  ok = r.run(rounds);
  std::printf("after: %s\n", bench::machine_load().c_str());
  stop_backend(g_postgres);
  stop_backend(g_sqlite);
  g_cluster.stop();
  if (!ok) return 1;
  const std::string sorted_by = (g_descending ? "-" : "") + g_sort_field;
  std::printf("%d records, %d rows a page, sorted by %s\n", g_records, k_page, sorted_by.c_str());
  for (const Sides& s : sides) {
    Backend& b = *s.backend;
    for (const std::string* side : {&s.ours, &s.direct, &s.ours_sorted, &s.direct_sorted, &s.ours_quarter})
      std::printf("%-32s %s rows/s\n", side->c_str(), bench::describe(r.spread(*side), "%.0f").c_str());
    for (const auto& pair :
         {std::make_pair(&s.ours, &s.direct), std::make_pair(&s.ours_sorted, &s.direct_sorted)}) {
      const bench::Spread ratio = r.ratio(*pair.first, *pair.second);
      std::printf("%s / %s, round by round: %s (target at least 0.50: %s)\n", pair.first->c_str(),
                  pair.second->c_str(), bench::describe(ratio).c_str(), verdict(ratio.median >= 0.5));
    }
    const bench::Spread growth = r.ratio(s.ours_sorted, s.ours_quarter);
    std::printf("%s over %d records / over %d, rows a second round by round: %s (target at least 0.80: %s)\n",
                s.ours_sorted.c_str(), b.all.records, b.quarter.records, bench::describe(growth).c_str(),
                verdict(growth.median >= 0.8));
    for (const std::string* side : {&s.ours, &s.ours_sorted}) {
      const Paging& p = b.paging[*side];
      std::printf("%s resident memory: %ld kB after the first page, %ld kB after the last\n", side->c_str(),
                  p.rss_first_kb, p.rss_last_kb);
      std::printf("%s first page after %s ms\n", side->c_str(),
                  bench::describe(bench::spread_of(p.first_page_ms), "%.1f").c_str());
      std::printf("%s server processor time per row: %s us\n", side->c_str(),
                  bench::describe(bench::spread_of(p.server_us_per_row), "%.3f").c_str());
    }
    std::vector<double> first_over_direct;
    const std::vector<double>& first = b.paging[s.ours_sorted].first_page_ms;
    for (size_t i = 0; i < first.size() && i < b.direct_sorted_s.size(); ++i)
      if (b.direct_sorted_s[i] > 0) first_over_direct.push_back(first[i] / (1000 * b.direct_sorted_s[i]));
    const bench::Spread times = bench::spread_of(first_over_direct);
    std::printf("%s first page / %s of all rows, round by round: %s (target at most 2: %s)\n",
                s.ours_sorted.c_str(), s.direct_sorted.c_str(), bench::describe(times).c_str(),
                verdict(times.median <= 2));
  }
  if (postgres) {
    for (const auto& pair :
         {std::make_pair(std::string("zrrpc"), std::string("zrrpc on PostgreSQL")),
          std::make_pair(std::string("zrrpc sorted"), std::string("zrrpc sorted on PostgreSQL"))}) {
      const double sqlite_ms = bench::spread_of(g_sqlite.paging[pair.first].first_page_ms).median;
      const double pg_ms = bench::spread_of(g_postgres.paging[pair.second].first_page_ms).median;
      const double times = sqlite_ms > 0 ? pg_ms / sqlite_ms : 0;
      std::printf(
          "%s first page on PostgreSQL / on SQLite: %.1f ms / %.1f ms = %.2f (target at most 3: %s)\n",
          pair.first.c_str(), pg_ms, sqlite_ms, times, verdict(times <= 3));
    }
  }
  return 0;
}
