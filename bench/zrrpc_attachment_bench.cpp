// Memory of an upload: make_attachment of 16 MiB in one chunk through the real zrrpc over TCP, started as its
// launcher starts it. Each round starts a server, logs on, and makes a record's first attachment, then
// another one to the same record. Before each call the server's peak resident size is reset to its resident
// size (/proc/<pid>/clear_refs); after it the peak (VmHWM) and the resident size (VmRSS, read once the server
// has answered a null call that follows on the same connection) are compared with the resident size the
// server had before its first upload: the peak may rise by at most 1.5 times the data, and after the call the
// server is back within 8 MiB of where it started.
//
// In each round, before or after the server's turn (the order turning from round to round), the same bytes
// are stored the way a program would without a server: written to a file, read back and stored as one blob
// of a SQLite table. The figures are printed as medians of the rounds with their spread, with the time of the
// direct store over each call's, round by round, and the machine's load (`--rounds=N`, 7).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

constexpr size_t kData = 16u << 20;
constexpr int kMostRounds = 50;
constexpr uint32_t kProcMakeAttachment = 14;
constexpr double kPeakTarget = 1.5;
constexpr long kAfterTargetKb = 8 * 1024;

std::string g_home;
std::string g_session;
std::string g_data;
zrrpc_test::ServerProcess* g_server = nullptr;
zrrpc_test::RpcConnection* g_connection = nullptr;
uint32_t g_xid = 10;

// A field of /proc/<pid>/status in kB.
long status_kb(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Sets the process's peak resident size to its resident size now.
bool reset_peak(int pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

std::string item_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "FILES%08d", i);
  return name;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The installation every round's server starts over: records without attachments, one a round.
bool set_up() {
  g_home = bench::make_scratch_dir("zrrpc_attachment_bench.");
  if (g_home.empty()) return false;
  std::string items;
  for (int i = 1; i <= kMostRounds; ++i) items += "<record type=\"Item\" state=\"New\"/>";
  zrstore::build_installation(
      zrstore::read_fixture_text(
          "<installation><dbset name=\"ATT\"><userdb name=\"FILES\">"
          "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
          "<field name=\"Attachments\" type=\"attachment-list\"/><action name=\"Submit\" type=\"submit\" "
          "to=\"New\"/><action name=\"Modify\" type=\"modify\"/></record-type>" +
          items +
          "</userdb><user login=\"bench\" password=\"pw-bench\" subscribe-all=\"true\"/></dbset>"
          "</installation>"),
      g_home, false);
  g_data.resize(kData);
  std::mt19937 random(49);
  for (char& c : g_data) c = static_cast<char>(random());
  return true;
}

// A new server over the installation, with a session of its own.
bool start_server() {
  delete g_connection;
  delete g_server;
  g_server = new zrrpc_test::ServerProcess();
  g_connection = new zrrpc_test::RpcConnection();
  if (!g_server->start({}, {"ZRSTORE_HOME=" + g_home, "TMPDIR=" + g_home}) || !g_server->read_handshake())
    return false;
  if (!g_connection->connect_to("127.0.0.1", g_server->port())) return false;
  g_session = zrrpc_test::login_handle(*g_connection, ++g_xid, {"ATT/FILES", "bench", "pw-bench"});
  return g_session.size() == 16;
}

struct Call {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
  long after_kb = 0;
};

// One make_attachment of the data as `file` to the item, in one chunk; a null call shows the server done
// with it. The upload's state item is deleted after the figures are read.
Call make_attachment(int item, const std::string& file) {
  Call call;
  const int pid = g_server->pid();
  zrrpc_test::XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(g_session)).string("en_US").i32(7);
  w.i32(45).i32(1).string("Item").string(item_name(item)).string("Attachments");
  w.string(file).string("sixteen MiB").i32(static_cast<int32_t>(kData)).string(g_data).i32(0);
  const std::string arguments = w.bytes();
  zrrpc_test::RpcReply reply;
  zrrpc_test::RpcReply none;
  if (!reset_peak(pid)) return call;
  const auto start = std::chrono::steady_clock::now();
  if (!g_connection->call(++g_xid, kProcMakeAttachment, arguments, reply)) return call;
  call.seconds = seconds_since(start);
  zrrpc_test::XdrReader in(reply.results);
  if (in.u32() != 0 || in.u32() != 16) return call;
  const std::string handle = in.rest().substr(0, 16);
  if (!g_connection->call(++g_xid, 0, std::string(), none)) return call;
  call.peak_kb = status_kb(pid, "VmHWM");
  call.after_kb = status_kb(pid, "VmRSS");
  g_connection->call(++g_xid, zrrpc_test::kProcDeleteState,
                     zrrpc_test::delete_state_arguments({zrrpc_test::handle_of(handle)}), none);
  call.ok = true;
  return call;
}

// The same bytes stored without a server: a file written and read back, then one blob of a SQLite table.
double direct_store(int round) {
  const std::string path = g_home + "/direct-" + std::to_string(round) + ".bin";
  const std::string db_path = g_home + "/direct.db";
  const auto start = std::chrono::steady_clock::now();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(g_data.data(), static_cast<std::streamsize>(g_data.size()));
  }
  std::vector<char> content(kData);
  {
    std::ifstream in(path, std::ios::binary);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
  }
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS blobs(id INTEGER PRIMARY KEY, content BLOB NOT NULL)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO blobs(content) VALUES(?1)", -1, &s, nullptr);
  sqlite3_bind_blob(s, 1, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
  sqlite3_step(s);
  sqlite3_finalize(s);
  sqlite3_close(db);
  const double seconds = seconds_since(start);
  std::remove(path.c_str());
  return seconds;
}

// A call's figures over all rounds.
struct Series {
  std::vector<double> peak_rise;  // over the data
  std::vector<double> after_mib;  // resident size after the call over before the first upload
  std::vector<double> seconds;
};

Series g_first;
Series g_further;
std::vector<double> g_started_kb;
int g_round = 0;

// A round of the server: a new server, a record's first attachment and a further one to the same record.
// Answers the first call's time, or -1 when something failed.
double server_round() {
  ++g_round;
  if (g_round > kMostRounds || !start_server()) return -1;
  const long before_kb = status_kb(g_server->pid(), "VmRSS");
  g_started_kb.push_back(static_cast<double>(before_kb));
  for (Series* s : {&g_first, &g_further}) {
    const Call call =
        make_attachment(g_round, (s == &g_first ? "first" : "further") + std::to_string(g_round));
    if (!call.ok) return -1;
    s->peak_rise.push_back(static_cast<double>(call.peak_kb - before_kb) * 1024 / kData);
    s->after_mib.push_back(static_cast<double>(call.after_kb - before_kb) / 1024);
    s->seconds.push_back(call.seconds);
  }
  return g_first.seconds.back();
}

void print(const char* what, const Series& s, const std::vector<double>& direct_seconds) {
  const bench::Spread peak = bench::spread_of(s.peak_rise);
  const bench::Spread after = bench::spread_of(s.after_mib);
  std::vector<double> ratios;
  for (size_t i = 0; i < s.seconds.size() && i < direct_seconds.size(); ++i)
    if (s.seconds[i] > 0) ratios.push_back(direct_seconds[i] / s.seconds[i]);
  std::printf("%s:\n", what);
  std::printf("  peak rise over the data          %s (target at most %.2f: %s)\n",
              bench::describe(peak).c_str(), kPeakTarget, peak.high <= kPeakTarget ? "met" : "MISSED");
  std::printf("  resident after over before, MiB  %s (target at most %+.1f: %s)\n",
              bench::describe(after, "%+.1f").c_str(), kAfterTargetKb / 1024.0,
              after.high * 1024 <= kAfterTargetKb ? "met" : "MISSED");
  std::printf("  direct store time / call time    %s\n", bench::describe(bench::spread_of(ratios)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrrpc_attachment_bench",
                   "memory of a 16 MiB make_attachment through zrrpc beside storing the bytes into SQLite");
  const long rounds = args.number("rounds", 7, 1, kMostRounds, "rounds");
  args.done();
  std::printf("before: %s\n", bench::machine_load().c_str());
  if (!set_up()) {
    std::fprintf(stderr, "zrrpc_attachment_bench: set-up failed\n");
    return 1;
  }
  bench::Rounds r;
  r.add("zrrpc", server_round);
  int direct_round = 0;
  r.add("direct", [&] { return direct_store(++direct_round); });
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  delete g_connection;
  delete g_server;
  bench::remove_scratch_dir(g_home);
  if (!ok) return 1;
  std::printf("%zu bytes in one chunk; zrrpc resident before its first upload %s kB\n", kData,
              bench::describe(bench::spread_of(g_started_kb), "%.0f").c_str());
  print("a record's first attachment", g_first, r.values("direct"));
  print("another attachment to a record that has one", g_further, r.values("direct"));
  return 0;
}
