// Speed of an atomic check-in: 1000 checked-out files of a generated web view (10 folders of 100 files,
// 64 KiB each of bytes that do not compress, so the upload bundle is about 64 MiB) get new contents from one
// upload bundle through the real wqrpc over loopback TCP: the upload, its unpacking into the view, one
// check-in of every file and the follow-up state records. Beside it, the same files are unpacked from a
// tar.gz with `tar -xzf` and hashed with `sha256sum`. Rounds are interleaved; each round makes new contents,
// checks the files out again and builds the whole call, as its bytes go on the wire, before the clock starts
// (the tar side starts from an empty folder with its tar.gz made). The
// figure is, round by round, the check-in's speed over tar's and sha256sum's (target: at least 0.5), printed
// as the median with its spread and the load average before and after. Options: --rounds=N (5).
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/wqrpc_post_wire.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_folders = 10;
constexpr int k_files_per_folder = 100;
constexpr size_t k_file_size = 64 * 1024;
constexpr int32_t k_chunk = 1 << 20;

std::string g_home;
std::string g_uuid;
std::string g_area;
std::string g_bundle;  // the upload bundle of this round
std::string g_rpcargs;
wqrpc_test::ServerProcess* g_server = nullptr;
wire::RpcConnection g_connection;
uint32_t g_xid = 0;
std::mt19937_64 g_random(61);

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_checkin_atomic_bench: %s failed\n", step);
  return false;
}

std::string name_of(int d, int f) { return "d" + std::to_string(d) + "/f" + std::to_string(f) + ".bin"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
  for (int d = 0; d < k_folders; ++d) {
    xml += "<element path=\"d" + std::to_string(d) + "\" kind=\"directory\"/>\n";
    for (int f = 0; f < k_files_per_folder; ++f) {
      xml += "<element path=\"" + name_of(d, f) + "\" kind=\"file\"/>\n";
    }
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

// New contents for every file: written below `source`, packed into the upload bundle and into source.tar.gz.
bool make_round_contents() {
  const std::string source = g_home + "/source";
  fs::remove_all(source);
  g_bundle.clear();
  std::string block(k_file_size, '\0');
  for (int d = 0; d < k_folders; ++d) {
    fs::create_directories(source + "/d" + std::to_string(d));
    for (int f = 0; f < k_files_per_folder; ++f) {
      for (size_t i = 0; i < k_file_size; i += 8) {
        const uint64_t value = g_random();
        std::memcpy(&block[i], &value, 8);
      }
      const std::string path = source + "/" + name_of(d, f);
      std::ofstream(path, std::ios::binary) << block;
      const std::string packed = g_home + "/entry.gz";
      if (wqgzip_file_compress(path.c_str(), packed.c_str()) != 0) return false;
      const std::string data = read_file(packed);
      g_bundle += std::to_string(data.size()) + "|bench/" + name_of(d, f) + std::string(1, '\0') + data;
    }
  }
  const std::string tar = "tar -C '" + source + "' -czf '" + g_home + "/source.tar.gz' .";
  return std::system(tar.c_str()) == 0;
}

// Every file checked out again (the previous round checked them in), through the stand-in in this process.
bool check_out_all() {
  for (int d = 0; d < k_folders; ++d) {
    for (int f = 0; f < k_files_per_folder; ++f) {
      const std::string path = g_area + "/bench/" + name_of(d, f);
      cmd_checkout_args_t co{};
      co.kind = CMD_CHECKOUT_KIND;
      co.path = path.c_str();
      co.reserved = 1;
      co.no_callback = 1;
      if (cmd_checkout(&co) != 0) return false;
    }
  }
  vcstore::close_site_connections();
  return true;
}

wire::Bytes g_call;  // the whole call as it goes on the wire, made before the clock starts

void make_request() {
  const std::string b = "benchBoundary7a5c";
  std::string body =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n" +
      "WQW_WQase::checkin_atomic_rpc" + "\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\n" + g_rpcargs + "\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bundle\"\r\nContent-Type: "
      "application/octet-stream\r\n\r\n";
  body += g_bundle;
  body += "\r\n--" + b + "--\r\n";
  const wqrpc_test::Variables variables = {{"REQUEST_METHOD", "POST"},
                                           {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                                           {"CONTENT_LENGTH", std::to_string(body.size())}};
  const std::string arguments =
      wqrpc_test::post_arguments(k_chunk, variables, wqrpc_test::pieces(body, k_chunk));
  g_call = wire::record(
      wire::call_body(++g_xid, wire::kProgram, wire::kVersion, wqrpc_test::kPost, wire::to_bytes(arguments)));
}

// The call leaves as it was made; the clock covers only the send, the server's work and the reply.
bool check_in_once() {
  wire::RpcReply reply;
  if (!wire::send_all(g_connection.fd(), g_call) || !g_connection.read_reply(reply, 600000) ||
      reply.accept_stat != wire::SUCCESS)
    return false;
  const wqrpc_test::PostResponse response = wqrpc_test::read_post_reply(reply, k_chunk);
  if (!response.ok || wqrpc_test::status_code(response.text) != 0) {
    std::fprintf(stderr, "%s\n", response.text.substr(0, 2000).c_str());
    return false;
  }
  return true;
}

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_checkin_atomic_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  const std::string tmp = g_home + "/tmp";
  fs::create_directories(tmp);
  g_server = new wqrpc_test::ServerProcess();
  if (!g_server->start({}, {"VCSTORE_HOME=" + g_home + "/home", "TMPDIR=" + tmp,
                            "WQWEB_DEFAULT_UPLOAD_LIMIT=" + std::to_string(256 << 20)}) ||
      !g_server->read_handshake())
    return fail("starting wqrpc");
  if (!g_connection.connect_to("127.0.0.1", g_server->port())) return fail("connecting");
  wqrpc_test::LoginRequest login{"bench", "bench-password", "", ""};
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  vcstore::set_home(g_home + "/home");
  vcstore::set_process_identity("bench");
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  if (SUM_View::construct_from_tag("bench_view", view) != 0 || view.uuid(uuid) != 0 || uuid.string(text) != 0)
    return fail("reading the view's uuid");
  g_uuid = text.string();
  g_rpcargs = "ViewUuid=" + g_uuid +
              "\nComment=bench\nIdentical=1\nNumItems=" + std::to_string(k_folders * k_files_per_folder) +
              "\n";
  for (int d = 0; d < k_folders; ++d) {
    for (int f = 0; f < k_files_per_folder; ++f) g_rpcargs += "Scope=bench/" + name_of(d, f) + "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_checkin_atomic_bench",
                   "an atomic check-in of 1000 files through wqrpc against tar -xzf and sha256sum");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    const std::string out = g_home + "/out";
    const std::string peer = "tar -C '" + out + "' -xzf '" + g_home + "/source.tar.gz' && find '" + out +
                             "' -type f -exec sha256sum {} + > /dev/null";
    bench::Rounds r;
    // Each side starts from fresh contents, made (with the checkouts) before its clock starts.
    r.add("checkin", [] {
      if (!make_round_contents() || !check_out_all()) return -1.0;
      make_request();
      return bench::seconds_of(check_in_once);
    });
    r.add("tar", [&] {
      if (!make_round_contents()) return -1.0;
      fs::remove_all(out);
      fs::create_directories(out);
      return bench::seconds_of([&] { return std::system(peer.c_str()) == 0; });
    });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("atomic check-in       %s s (bundle %.1f MiB)\n",
                  bench::describe(r.spread("checkin")).c_str(),
                  static_cast<double>(g_bundle.size()) / (1024 * 1024));
      std::printf("tar -xzf + sha256sum  %s s\n", bench::describe(r.spread("tar")).c_str());
      std::printf(
          "1000 files, 64 MiB, check-in speed over tar's and sha256sum's round by round (target >= 0.5): "
          "%s\n",
          bench::describe(r.ratio("tar", "checkin")).c_str());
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
