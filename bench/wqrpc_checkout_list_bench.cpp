// Speed of long item lists: one checkout of 8,000 files of a generated web view (80 folders of 100 files, a
// small text each) through the real wqrpc over loopback TCP, as a web client sends it (each item with the
// version the client holds, so that no contents travel back), then the uncheckout of the same list and an
// atomic check-in of the list (Identical, no upload). Beside them, `ls -lR` and `tar -cf - | cat` of the
// same files. Each side starts from the state it needs (the checkout from none, the others from every file
// checked out), made before its clock starts; rounds are interleaved. The figures are each operation's time,
// its time per item and, round by round, its time over tar's and over ls's, printed as medians with their
// spread and the load average before and after, and each operation's processor time in the server per item
// (which the machine's load does not inflate). Options: --rounds=N (5), --items=N (8000, a multiple of
// 100), --no_checkin (leaves the check-in out).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_lookup.h"
#include "server/tav/wqrpc/wqrpc_post_wire.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_files_per_folder = 100;
constexpr int32_t k_chunk = 1 << 20;

int g_items = 8000;
std::string g_home;
std::string g_area;
std::string g_uuid;
// Every item's scope below the view root, and the version id the client holds of it.
std::vector<std::string> g_scopes;
std::vector<std::string> g_versions;
bool g_checked_out = false;
wqrpc_test::ServerProcess* g_server = nullptr;
wire::RpcConnection g_connection;
uint32_t g_xid = 0;
size_t g_checkout_args = 0;

// The server's processor seconds (user and system) so far, from /proc: a figure of the work done that a
// loaded machine does not inflate as it does the elapsed time.
double server_cpu_seconds() {
  std::ifstream in("/proc/" + std::to_string(g_server->pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Each operation's server processor seconds, round by round.
std::map<std::string, std::vector<double>> g_cpu;

// The elapsed seconds of one operation, its server processor seconds kept under its name.
template <class Body>
double timed(const char* name, Body&& body) {
  const double cpu = server_cpu_seconds();
  const double seconds = bench::seconds_of(body);
  g_cpu[name].push_back(server_cpu_seconds() - cpu);
  return seconds;
}

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_checkout_list_bench: %s failed\n", step);
  return false;
}

std::string name_of(int i) {
  return "d" + std::to_string(i / k_files_per_folder) + "/f" + std::to_string(i % k_files_per_folder) +
         ".txt";
}

bool build_site() {
  const std::string fixture = g_home + "/fixture";
  fs::create_directories(fixture);
  std::string xml =
      "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group "
      "name=\"benchers\"/>\n"
      "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" group=\"benchers\"/>\n"
      "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
      "public=\"true\">\n";
  for (int d = 0; d < g_items / k_files_per_folder; ++d) {
    xml += "<element path=\"d" + std::to_string(d) + "\" kind=\"directory\"/>\n";
  }
  for (int i = 0; i < g_items; ++i) {
    xml += "<element path=\"" + name_of(i) + "\" kind=\"file\"><version><contents>line one of " +
           std::to_string(i) + "\nline two of the file\n</contents></version></element>\n";
  }
  xml +=
      "</vob>\n<view tag=\"bench_view\" owner=\"bench\" kind=\"web\">\n<config-spec>select * checkedout\n"
      "select * latest /trunk\nload bench\n</config-spec>\n<load scope=\"bench\"/>\n</view>\n</site>\n";
  std::ofstream(fixture + "/site.xml") << xml;
  const std::string command = wire::program_path("vcstore_build") + " --home '" + g_home + "/home' '" +
                              fixture + "/site.xml' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  fs::remove_all(fixture);
  g_area = g_home + "/home/views/bench_view";
  return true;
}

// The version each file's copy holds now, as the client would name it.
bool read_client_versions() {
  ws_handle_t area = nullptr;
  if (ws_get_handle(g_area.c_str(), 0, &area) != 0) return false;
  g_versions.assign(g_scopes.size(), std::string());
  bool ok = true;
  for (size_t i = 0; i < g_scopes.size() && ok; ++i) {
    ws_lookup_info_t info{};
    char text[TBS_UUID_STR_SIZE];
    ok = ws_lookup_pn(area, g_scopes[i].c_str(), 0, 0, &info) == 0;
    if (ok) g_versions[i] = tbs_oid_to_str(&info.oid, text);
  }
  ws_free_handle(area);
  vcstore::close_site_connections();
  return ok;
}

// One post of `rpc` with the arguments; true when it ends with status 0.
bool post(const char* rpc, const std::string& rpcargs) {
  const std::string b = "benchBoundary5c1e";
  const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" + rpc +
                           "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" +
                           rpcargs + "\r\n--" + b + "--\r\n";
  const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                           {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                           {"CONTENT_LENGTH", std::to_string(body.size())}};
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kPost,
                         wqrpc_test::post_arguments(k_chunk, variables, wqrpc_test::pieces(body, k_chunk)),
                         reply) ||
      reply.accept_stat != wire::SUCCESS)
    return false;
  const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, k_chunk);
  if (!response.ok || wqrpc_test::status_code(response.text) != 0) {
    std::fprintf(stderr, "%s: %s\n", rpc, response.text.substr(response.text.rfind("Content-ID")).c_str());
    return false;
  }
  return true;
}

std::string series_args() { return "SeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n"; }

bool check_out() {
  std::string args = "ViewUuid=" + g_uuid +
                     "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
                     "CheckReplicationOnServer=0\n" +
                     series_args() + "NumItems=" + std::to_string(g_scopes.size()) + "\n";
  for (size_t i = 0; i < g_scopes.size(); ++i) {
    args += "BeginItem=\nScope=" + g_scopes[i] + "\nCurVerId=" + g_versions[i] +
            "\nIsHijacked=0\nComment=bench\nActivity=\nEndItem=\n";
  }
  g_checkout_args = args.size();
  if (!post("WQW_WQase::checkout_rpc", args)) return false;
  g_checked_out = true;
  return true;
}

bool uncheck_out() {
  std::string args =
      "ViewUuid=" + g_uuid + "\n" + series_args() + "NumItems=" + std::to_string(g_scopes.size()) + "\n";
  for (size_t i = 0; i < g_scopes.size(); ++i) {
    args += "BeginItem=\nScope=" + g_scopes[i] + "\nCurVerId=" + g_versions[i] + "\nEndItem=\n";
  }
  if (!post("WQW_WQase::uncheckout_rpc", args)) return false;
  g_checked_out = false;
  return true;
}

bool check_in() {
  std::string args = "ViewUuid=" + g_uuid +
                     "\nComment=bench\nIdentical=1\nNumItems=" + std::to_string(g_scopes.size()) + "\n";
  for (const std::string& scope : g_scopes) args += "Scope=" + scope + "\n";
  if (!post("WQW_WQase::checkin_atomic_rpc", args)) return false;
  g_checked_out = false;
  return true;
}

// The state a side starts from, made before its clock starts.
bool make_state(bool checked_out) {
  if (g_checked_out == checked_out) return true;
  return checked_out ? check_out() : uncheck_out();
}

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_checkout_list_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  for (int i = 0; i < g_items; ++i) g_scopes.push_back("bench/" + name_of(i));
  vcstore::set_home(g_home + "/home");
  vcstore::set_process_identity("bench");
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  if (SUM_View::construct_from_tag("bench_view", view) != 0 || view.uuid(uuid) != 0 || uuid.string(text) != 0)
    return fail("reading the view's uuid");
  g_uuid = text.string();
  if (!read_client_versions()) return fail("reading the loaded versions");
  const std::string tmp = g_home + "/tmp";
  fs::create_directories(tmp);
  g_server = new wqrpc_test::ServerProcess();
  if (!g_server->start({}, {"VCSTORE_HOME=" + g_home + "/home", "TMPDIR=" + tmp}) ||
      !g_server->read_handshake()) {
    std::fprintf(stderr, "%s", g_server->standard_error().c_str());
    return fail("starting wqrpc");
  }
  if (!g_connection.connect_to("127.0.0.1", g_server->port())) return fail("connecting");
  // The calls of the code before the change take minutes.
  g_connection.set_reply_guard_ms(30 * 60 * 1000);
  wqrpc_test::LoginRequest login{"bench", "bench-password", "", ""};
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  return true;
}

void print_side(const bench::Rounds& r, const char* side, const char* label) {
  const bench::Spread s = r.spread(side);
  std::printf("%-22s %s s, %.0f us per item", label, bench::describe(s, "%.3f").c_str(),
              s.median * 1e6 / g_items);
  if (g_cpu.count(side))
    std::printf(", server processor %.0f us per item", bench::spread_of(g_cpu[side]).median * 1e6 / g_items);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  g_items = static_cast<int>(bench::option(argc, argv, "items", 8000));
  if (g_items < k_files_per_folder || g_items % k_files_per_folder != 0) {
    std::fprintf(stderr, "wqrpc_checkout_list_bench: --items must be a multiple of %d\n", k_files_per_folder);
    return 2;
  }
  const bool with_checkin = !bench::flag(argc, argv, "no_checkin");
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    const std::string ls = "ls -lR '" + g_area + "/bench' > /dev/null";
    // tar's output goes through a pipe: written straight to /dev/null, tar would not read the files.
    const std::string tar = "tar -C '" + g_area + "' -cf - bench | cat > /dev/null";
    bench::Rounds r;
    r.add("checkout", [] { return make_state(false) ? timed("checkout", check_out) : -1.0; });
    r.add("uncheckout", [] { return make_state(true) ? timed("uncheckout", uncheck_out) : -1.0; });
    if (with_checkin) {
      r.add("checkin", [] {
        if (!make_state(true)) return -1.0;
        const double seconds = timed("checkin", check_in);
        // The next checkout names the versions the check-in made.
        return seconds >= 0 && read_client_versions() ? seconds : -1.0;
      });
    }
    r.add("ls", [&] { return bench::seconds_of([&] { return std::system(ls.c_str()) == 0; }); });
    r.add("tar", [&] { return bench::seconds_of([&] { return std::system(tar.c_str()) == 0; }); });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(bench::option(argc, argv, "rounds", 5)));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("%d items, checkout arguments %.0f kB\n", g_items,
                  static_cast<double>(g_checkout_args) / 1000);
      print_side(r, "checkout", "checkout");
      print_side(r, "uncheckout", "uncheckout");
      if (with_checkin) print_side(r, "checkin", "atomic check-in");
      print_side(r, "ls", "ls -lR");
      print_side(r, "tar", "tar -cf - | cat");
      std::printf("checkout over tar     %s\n", bench::describe(r.ratio("checkout", "tar")).c_str());
      std::printf("checkout over ls      %s\n", bench::describe(r.ratio("checkout", "ls")).c_str());
      std::printf("uncheckout over tar   %s\n", bench::describe(r.ratio("uncheckout", "tar")).c_str());
      if (with_checkin)
        std::printf("check-in over tar     %s\n", bench::describe(r.ratio("checkin", "tar")).c_str());
    }
  }
  if (g_server != nullptr) {
    g_server->shut_down();
    delete g_server;
  }
  if (!g_home.empty() && !bench::remove_scratch_dir(g_home))
    std::fprintf(stderr, "could not remove %s\n", g_home.c_str());
  return status;
}
