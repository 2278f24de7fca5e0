// Speed of a full copy-area synchronisation: a sync fetch (SyncFromVob, every element new to the client,
// gzip bodies) of a generated web view of 2000 files and 200 MiB through the real wqrpc over loopback TCP,
// the whole response read, beside `tar -C <copy area> -czf - . > /dev/null` on the same tree, in
// interleaved rounds. The figure is, round by round, the fetch's speed over tar's (target: at least 0.5),
// printed as the median with its spread and the load average before and after. Options: --rounds=N (5).
//
// The site is generated into a scratch folder and built with vcstore_build; the files hold text of many
// short lines of words and numbers, so that gzip has work to do on both sides.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_folders = 20;
constexpr int k_files_per_folder = 100;
constexpr size_t k_file_size = 200u * 1024 * 1024 / (k_folders * k_files_per_folder);

std::string g_home;
std::string g_uuid;
std::string g_area;
wqrpc_test::ServerProcess* g_server = nullptr;
wire::RpcConnection g_connection;
uint32_t g_xid = 0;
uint64_t g_bytes = 0;

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_sync_fetch_bench: %s failed\n", step);
  return false;
}

// Lines of words and numbers: compressible about as much as source text.
std::string file_text(std::mt19937& random) {
  static const char* const words[] = {"int",    "return", "value", "count", "buffer", "status", "const",
                                      "static", "void",   "size",  "index", "result", "struct", "char"};
  std::string text;
  text.reserve(k_file_size + 80);
  while (text.size() < k_file_size) {
    for (int i = 0; i < 6; ++i) {
      text += words[random() % 14];
      text += ' ';
    }
    text += std::to_string(random() % 100000);
    text += ";\n";
  }
  text.resize(k_file_size);
  return text;
}

bool build_site() {
  const std::string fixture = g_home + "/fixture";
  fs::create_directories(fixture + "/data");
  std::mt19937 random(58);
  std::string xml =
      "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group "
      "name=\"benchers\"/>\n"
      "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" group=\"benchers\"/>\n"
      "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
      "public=\"true\">\n";
  for (int d = 0; d < k_folders; ++d) {
    const std::string folder = "d" + std::to_string(d);
    xml += "<element path=\"" + folder + "\" kind=\"directory\"/>\n";
    for (int f = 0; f < k_files_per_folder; ++f) {
      const std::string name = folder + "_f" + std::to_string(f) + ".c";
      std::ofstream(fixture + "/data/" + name, std::ios::binary) << file_text(random);
      xml += "<element path=\"" + folder + "/" + name + "\" kind=\"file\"><version file=\"data/" + name +
             "\"/></element>\n";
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

std::string post_arguments(const std::vector<std::pair<std::string, std::string>>& variables) {
  wire::XdrWriter out;
  out.u32(0).i32(1 << 20).i32(static_cast<int32_t>(variables.size()));
  for (const auto& v : variables) out.string(v.first).string(v.second);
  out.i32(0);
  return out.bytes();
}

std::string url_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One full fetch, its reply read to the end: the reply's size, 0 on failure.
uint64_t fetch_once() {
  const std::string rpcargs = "SyncReqBegin\nViewUuid=" + g_uuid +
                              "\nMode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n"
                              "AbortInprogressSync=0\nScopeCnt=0\nScopeVerIdsCnt=0\nSyncReqEnd\n";
  const std::string arguments = post_arguments(
      {{"REQUEST_METHOD", "GET"},
       {"QUERY_STRING", "rpc=WQW_WQase%3A%3Aws_sync_fetch_rpc&rpcargs=" + url_encoded(rpcargs)},
       {"HTTP_ACCEPT_ENCODING", "gzip, deflate"}});
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kPost, arguments, reply) || reply.accept_stat != wire::SUCCESS)
    return 0;
  if (reply.results.find("Content-ID: SyncFetchEnd") == std::string::npos) return 0;
  return reply.results.size();
}

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_sync_fetch_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  if (!build_site()) return fail("building the site");
  const std::string tmp = g_home + "/tmp";
  fs::create_directories(tmp);
  g_server = new wqrpc_test::ServerProcess();
  if (!g_server->start({}, {"VCSTORE_HOME=" + g_home + "/home", "TMPDIR=" + tmp}) ||
      !g_server->read_handshake())
    return fail("starting wqrpc");
  if (!g_connection.connect_to("127.0.0.1", g_server->port())) return fail("connecting");
  wqrpc_test::LoginRequest login{"bench", "bench-password", "", ""};
  login.download_compression_threshold = 0;
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  // The view's uuid, read through the stand-in as the server reads it.
  setenv("VCSTORE_HOME", (g_home + "/home").c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  if (SUM_View::construct_from_tag("bench_view", view) != 0 || view.uuid(uuid) != 0 || uuid.string(text) != 0)
    return fail("reading the view's uuid");
  g_uuid = text.string();
  return fetch_once() != 0 || fail("the first fetch");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "wqrpc_sync_fetch_bench",
                   "a whole copy-area synchronisation through wqrpc against tar -czf");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    const std::string tar = "tar -C '" + g_area + "' -czf - . > /dev/null";
    bench::Rounds r;
    r.add("fetch", [] {
      return bench::seconds_of([] {
        g_bytes = fetch_once();
        return g_bytes != 0;
      });
    });
    r.add("tar", [&] { return bench::seconds_of([&] { return std::system(tar.c_str()) == 0; }); });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("sync fetch  %s s (reply %.1f MiB)\n", bench::describe(r.spread("fetch")).c_str(),
                  static_cast<double>(g_bytes) / (1024 * 1024));
      std::printf("tar -czf    %s s\n", bench::describe(r.spread("tar")).c_str());
      std::printf("2000 files, 200 MiB, fetch speed over tar's round by round (target >= 0.5): %s\n",
                  bench::describe(r.ratio("tar", "fetch")).c_str());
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
