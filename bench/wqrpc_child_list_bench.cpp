// Speed of a directory's child list: fetch_props of CTG:child-list of a view directory of 10,000 files
// (target type 10, the directory's file-system handle from resolve_pathname) through the real wqrpc over
// loopback TCP, the reply read to its end, beside `find <folder> -maxdepth 1 -printf '%f %s\n' > /dev/null`
// on the same copy-area folder, in interleaved rounds. The figure is, round by round, the fetch's speed over
// find's (target: at least 0.25), printed as the median with its spread and the load average before and
// after. Options: --rounds=N (5).
//
// The site is generated into a scratch folder and built with vcstore_build: one repository whose folder
// "big" holds the files (each at its first, empty version), loaded in one web view.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_files = 10000;
constexpr uint32_t k_fetch_props = 3;
constexpr uint32_t k_resolve_pathname = 10;
constexpr int32_t k_child_list = 352;

std::string g_home;
std::string g_folder;
std::string g_target;
wqrpc_test::ServerProcess* g_server = nullptr;
wire::RpcConnection g_connection;
uint32_t g_xid = 0;
size_t g_reply_bytes = 0;

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_child_list_bench: %s failed\n", step);
  return false;
}

bool build_site() {
  const std::string fixture = g_home + "/fixture";
  fs::create_directories(fixture);
  std::string xml =
      "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group "
      "name=\"benchers\"/>\n"
      "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" group=\"benchers\"/>\n"
      "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
      "public=\"true\">\n"
      "<element path=\"big\" kind=\"directory\"/>\n";
  char name[32];
  for (int i = 0; i < k_files; ++i) {
    std::snprintf(name, sizeof name, "f%05d.c", i);
    xml += std::string("<element path=\"big/") + name + "\" kind=\"file\"/>\n";
  }
  xml +=
      "</vob>\n<view tag=\"bench_view\" owner=\"bench\" kind=\"web\">\n<config-spec>select * checkedout\n"
      "select * latest /trunk\nload bench\n</config-spec>\n<load scope=\"bench\"/>\n</view>\n</site>\n";
  std::ofstream(fixture + "/site.xml") << xml;
  const std::string command = wire::program_path("vcstore_build") + " --home '" + g_home + "/home' '" +
                              fixture + "/site.xml' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  fs::remove_all(fixture);
  g_folder = g_home + "/home/views/bench_view/bench/big";
  return true;
}

// The directory's target, as a client makes it from resolve_pathname's reply: the handle's view uuid and
// its five view-resident items.
bool resolve_directory() {
  wire::RpcReply reply;
  const std::string args =
      wire::XdrWriter().u32(0).u32(0).string("bench_view").string("bench/big").boolean(false).bytes();
  if (!g_connection.call(++g_xid, k_resolve_pathname, args, reply) || reply.accept_stat != wire::SUCCESS)
    return false;
  wire::XdrReader in(reply.results);
  if (in.u32() != 0 || in.i32() != 2) return false;
  wire::XdrWriter target;
  target.i32(9);
  for (int i = 0; i < 14; ++i) target.u32(in.u32());
  g_target = target.bytes();
  return !in.failed();
}

// One fetch of the child list, its reply read to the end and checked: the reply's size, 0 on failure.
size_t fetch_once() {
  wire::XdrWriter out;
  out.u32(0).boolean(true).i32(10).raw(g_target).i32(1).i32(k_child_list).i32(0).i32(0);
  out.boolean(false).boolean(false);
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, k_fetch_props, out.bytes(), reply) || reply.accept_stat != wire::SUCCESS) {
    std::fprintf(stderr, "call failed\n");
    return 0;
  }
  wire::XdrReader in(reply.results);
  if (in.u32() != 0 || in.u32() != 1 || in.i32() != 100008 || in.i32() != 6 || in.u32() != 1) {
    std::fprintf(stderr, "reply %zu bytes\n", reply.results.size());
    return 0;
  }
  int listed = 0;
  while (!in.failed() && in.i32() == 6) {
    in.string();
    in.u32();
    ++listed;
  }
  return listed == k_files && !in.failed() ? reply.results.size() : 0;
}

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_child_list_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  g_server = new wqrpc_test::ServerProcess();
  if (!g_server->start({}, {"VCSTORE_HOME=" + g_home + "/home"}) || !g_server->read_handshake())
    return fail("starting wqrpc");
  if (!g_connection.connect_to("127.0.0.1", g_server->port())) return fail("connecting");
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kLogin,
                         wqrpc_test::login_arguments({"bench", "bench-password", "", ""}), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  if (!resolve_directory()) return fail("resolving the folder");
  return fetch_once() != 0 || fail("the first fetch");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_child_list_bench",
                   "the child list of a folder of 10,000 files through wqrpc against find");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    const std::string find = "find '" + g_folder + "' -maxdepth 1 -printf '%f %s\\n' > /dev/null";
    bench::Rounds r;
    r.add("fetch", [] {
      return bench::seconds_of([] {
        g_reply_bytes = fetch_once();
        return g_reply_bytes != 0;
      });
    });
    r.add("find", [&] { return bench::seconds_of([&] { return std::system(find.c_str()) == 0; }); });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("child list  %s s (reply %.1f KiB)\n", bench::describe(r.spread("fetch"), "%.4f").c_str(),
                  static_cast<double>(g_reply_bytes) / 1024);
      std::printf("find        %s s\n", bench::describe(r.spread("find"), "%.4f").c_str());
      std::printf("10,000 files, child-list speed over find's round by round (target >= 0.25): %s\n",
                  bench::describe(r.ratio("find", "fetch")).c_str());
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
