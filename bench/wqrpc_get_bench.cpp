// Speed of get: a 64 MiB file version sent in chunks of 64 KiB by the real wqrpc over loopback TCP (started
// as its launcher starts it, after a login), beside a libtirpc server (tirpc_get_bench_server) streaming the
// same bytes from a plain file in the same chunk form. Each side's whole reply is read through one buffer and
// its size checked. The figure is, round by round, get's speed over libtirpc's (target: at least 1.0),
// printed as the median with its spread and the load average before and after. Options: --rounds=N (1).
//
// The site is one repository with one file element, built with vcstore_build; its 64 MiB version is stored
// through the stand-in in process, and the same bytes are written beside it for the reference server.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/null_call_client.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kVersionSize = 64u * 1024 * 1024;
constexpr int32_t kChunk = 64 * 1024;
constexpr uint32_t kGet = 19;
// The accepted reply's head, the leading FALSE, the full chunks and the closing empty one.
constexpr uint64_t kReplySize = 24 + 4 + (kVersionSize / kChunk) * (8 + kChunk) + 8;

std::string g_home;
std::string g_plain;  // the same bytes as a plain file, for the reference server
std::string g_target;
wqrpc_test::ServerProcess* g_server = nullptr;
null_call_client::Server g_tirpc;
wire::RpcConnection g_wq;
wire::RpcConnection g_ti;
uint32_t g_xid = 0;

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_get_bench: %s failed\n", step);
  return false;
}

std::string version_bytes() {
  std::mt19937 random(19);
  std::string bytes(kVersionSize, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
  return bytes;
}

bool build_site() {
  const std::string fixture = g_home + "/site.xml";
  std::ofstream(fixture)
      << "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n"
         "<group name=\"benchers\"/>\n"
         "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" "
         "group=\"benchers\"/>\n"
         "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
         "public=\"true\">\n<element path=\"big.bin\" kind=\"file\"/>\n</vob>\n</site>\n";
  const std::string command =
      wire::program_path("vcstore_build") + " --home '" + g_home + "/home' '" + fixture + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  const std::string bytes = version_bytes();
  setenv("VCSTORE_HOME", (g_home + "/home").c_str(), 1);
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    if (vob_ob_tag_to_vobh("\\bench", &vob) != 0) return false;
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    const long long element = vcstore::element_by_path(r, "big.bin");
    const long long version = vcstore::add_text_version(r, vcstore::main_branch(r, element), bytes);
    tbs_oid_t replica;
    if (vob_ob_get_replica_oid(vob, &replica) != 0) return false;
    uint32_t words[4];
    std::memcpy(words, &replica, 16);
    // A file version (22) by replica oid and dbid (marshal kind 7).
    wire::XdrWriter target;
    target.i32(22).i32(7);
    for (uint32_t w : words) target.u32(w);
    target.u32(static_cast<uint32_t>(version)).u32(0);
    g_target = target.bytes();
  }
  vob_ob_close_idle();
  g_plain = g_home + "/big.bin";
  std::ofstream(g_plain, std::ios::binary) << bytes;
  return true;
}

// Sends the call and reads its whole reply through one buffer; true when it had the expected size.
bool fetch(wire::RpcConnection& connection, const std::string& arguments) {
  if (!connection.send_call(++g_xid, kGet, arguments)) return false;
  static std::vector<uint8_t> buffer(1 << 20);
  uint64_t total = 0;
  for (bool last = false; !last;) {
    uint8_t h[4];
    if (!wire::read_exact(connection.fd(), h, 4, 60000)) return false;
    const uint32_t header = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
    last = (header & 0x80000000u) != 0;
    for (size_t left = header & 0x7FFFFFFFu; left > 0;) {
      const ssize_t got = ::recv(connection.fd(), buffer.data(), std::min(left, buffer.size()), 0);
      if (got <= 0) return false;
      total += static_cast<uint64_t>(got);
      left -= static_cast<size_t>(got);
    }
  }
  return total == kReplySize;
}

bool get_once() { return fetch(g_wq, wire::XdrWriter().u32(0).raw(g_target).i32(kChunk).bytes()); }
bool tirpc_once() { return fetch(g_ti, wire::XdrWriter().string(g_plain).i32(kChunk).bytes()); }

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_get_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  g_server = new wqrpc_test::ServerProcess();
  if (!g_server->start({}, {"VCSTORE_HOME=" + g_home + "/home"}) || !g_server->read_handshake())
    return fail(("starting wqrpc: " + g_server->standard_error()).c_str());
  if (!g_wq.connect_to("127.0.0.1", g_server->port())) return fail("connecting to wqrpc");
  wqrpc_test::LoginRequest login{"bench", "bench-password", "", ""};
  wire::RpcReply reply;
  if (!g_wq.call(++g_xid, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  g_tirpc = null_call_client::start({null_call_client::bin_dir() + "/tirpc_get_bench_server"});
  if (g_tirpc.pid <= 0 || !g_ti.connect_to("127.0.0.1", g_tirpc.port)) return fail("starting the reference");
  return (get_once() || fail("the first get")) && (tirpc_once() || fail("the first reference call"));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_get_bench",
                   "get of a 64 MiB version through wqrpc against a libtirpc server");
  const long rounds = args.number("rounds", 1, 1, 1000, "rounds");
  args.done();
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    bench::Rounds r;
    r.add("get", [] { return bench::seconds_of(get_once); });
    r.add("libtirpc", [] { return bench::seconds_of(tirpc_once); });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("wqrpc get  %s s\n", bench::describe(r.spread("get")).c_str());
      std::printf("libtirpc   %s s\n", bench::describe(r.spread("libtirpc")).c_str());
      std::printf("64 MiB in 64 KiB chunks, get's speed over libtirpc's round by round (target >= 1.0): %s\n",
                  bench::describe(r.ratio("libtirpc", "get")).c_str());
    }
  }
  g_wq.close_connection();
  g_ti.close_connection();
  null_call_client::stop(g_tirpc);
  if (g_server != nullptr) {
    g_server->shut_down();
    delete g_server;
  }
  if (!g_home.empty() && !bench::remove_scratch_dir(g_home))
    std::fprintf(stderr, "could not remove %s\n", g_home.c_str());
  return status;
}
