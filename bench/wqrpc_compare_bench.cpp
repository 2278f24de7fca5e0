// Speed of sending a version to a comparing client: "WQW_WQase::compare_rpc" naming a 64 MiB version the
// client does not hold, through the real wqrpc over loopback TCP, the whole reply read, beside
// `curl -s -o /dev/null` of the same bytes from `python3 -m http.server` on loopback, in interleaved rounds.
// The figure is, round by round, the compare request's speed over curl's (target: at least 0.5), printed as
// the median with its spread and the load average before and after. Options: --rounds=N (5).
//
// The site is one repository with one file element, built with vcstore_build; its 64 MiB version (lines of
// words and numbers) is stored through the stand-in in process, and the same bytes are written beside it for
// the HTTP server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t k_version_size = 64u * 1024 * 1024;

std::string g_home;
std::string g_uuid;
std::string g_served;  // the folder the HTTP server serves
int g_http_port = 0;
pid_t g_http_pid = -1;
wqrpc_test::ServerProcess* g_server = nullptr;
wire::RpcConnection g_connection;
uint32_t g_xid = 0;

bool fail(const char* step) {
  std::fprintf(stderr, "wqrpc_compare_bench: %s failed\n", step);
  return false;
}

// Lines of words and numbers, as a source file's.
std::string version_bytes() {
  static const char* const words[] = {"int",    "return", "value", "count", "buffer", "status", "const",
                                      "static", "void",   "size",  "index", "result", "struct", "char"};
  std::mt19937 random(65);
  std::string text;
  text.reserve(k_version_size + 80);
  while (text.size() < k_version_size) {
    for (int i = 0; i < 6; ++i) {
      text += words[random() % 14];
      text += ' ';
    }
    text += std::to_string(random() % 100000);
    text += ";\n";
  }
  text.resize(k_version_size);
  return text;
}

bool build_site() {
  const std::string fixture = g_home + "/site.xml";
  std::ofstream(fixture)
      << "<site realm=\"BENCH\" default-region=\"bench\">\n<region name=\"bench\"/>\n<group "
         "name=\"benchers\"/>\n"
         "<user login=\"bench\" full-name=\"Bench\" password=\"bench-password\" group=\"benchers\"/>\n"
         "<vob tag=\"\\bench\" kind=\"plain\" owner=\"bench\" group=\"benchers\" mode=\"0775\" "
         "public=\"true\">\n"
         "<element path=\"big.txt\" kind=\"file\"/>\n</vob>\n"
         "<view tag=\"bench_view\" owner=\"bench\" kind=\"web\">\n<config-spec>select * checkedout\n"
         "select * latest /trunk\nload bench\n</config-spec>\n<load scope=\"bench\"/>\n</view>\n</site>\n";
  const std::string command =
      wire::program_path("vcstore_build") + " --home '" + g_home + "/home' '" + fixture + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  // The big version, /trunk/1, stored as a check-in would store it; the copy area keeps /trunk/0 loaded.
  const std::string bytes = version_bytes();
  setenv("VCSTORE_HOME", (g_home + "/home").c_str(), 1);
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    if (vob_ob_tag_to_vobh("\\bench", &vob) != 0) return false;
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    const long long element = vcstore::element_by_path(r, "big.txt");
    vcstore::add_text_version(r, vcstore::main_branch(r, element), bytes);
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String text;
    if (SUM_View::construct_from_tag("bench_view", view) != 0 || view.uuid(uuid) != 0 ||
        uuid.string(text) != 0)
      return false;
    g_uuid = text.string();
  }
  vob_ob_close_idle();
  g_served = g_home + "/served";
  fs::create_directories(g_served);
  std::ofstream(g_served + "/big.txt", std::ios::binary) << bytes;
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

// One compare request, its reply read to the end as a client that stores the bytes elsewhere would read it:
// through one buffer, keeping the reply's head and tail for the check. True when the version's bytes came
// whole and the request ended with status 0.
bool compare_once() {
  const std::string rpcargs =
      "ViewUuid=" + g_uuid + "\nElemPath=/bench/big.txt\nNumItems=1\nVersionTag=/trunk/1\nLoaded=0\n";
  const std::string arguments =
      post_arguments({{"REQUEST_METHOD", "GET"},
                      {"QUERY_STRING", "rpc=WQW_WQase%3A%3Acompare_rpc&rpcargs=" + url_encoded(rpcargs)}});
  if (!g_connection.send_call(++g_xid, wqrpc_test::kPost, arguments)) return false;
  static std::vector<uint8_t> buffer(1 << 20);
  std::string head, tail;
  uint64_t total = 0;
  for (bool last = false; !last;) {
    uint8_t h[4];
    if (!wire::read_exact(g_connection.fd(), h, 4, 60000)) return false;
    const uint32_t header = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
    last = (header & 0x80000000u) != 0;
    for (size_t left = header & 0x7FFFFFFFu; left > 0;) {
      const ssize_t got = ::recv(g_connection.fd(), buffer.data(), std::min(left, buffer.size()), 0);
      if (got <= 0) return false;
      const char* bytes = reinterpret_cast<const char*>(buffer.data());
      if (head.size() < 4096) head.append(bytes, std::min<size_t>(static_cast<size_t>(got), 4096));
      tail.append(bytes, static_cast<size_t>(got));
      if (tail.size() > 8192) tail.erase(0, tail.size() - 4096);
      total += static_cast<uint64_t>(got);
      left -= static_cast<size_t>(got);
    }
  }
  return total > k_version_size &&
         head.find("Content-Length: " + std::to_string(k_version_size)) != std::string::npos &&
         tail.find("Status: 0\r\n") != std::string::npos;
}

// A free loopback port, as the kernel hands one out.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool start_http_server() {
  g_http_port = free_port();
  if (g_http_port == 0) return false;
  const std::string port = std::to_string(g_http_port);
  g_http_pid = ::fork();
  if (g_http_pid < 0) return false;
  if (g_http_pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(127);
    ::execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1", "--directory",
             g_served.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready once it takes a connection (ten seconds at most).
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(g_http_port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool set_up() {
  g_home = bench::make_scratch_dir("wqrpc_compare_bench.");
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
  wire::RpcReply reply;
  if (!g_connection.call(++g_xid, wqrpc_test::kLogin, wqrpc_test::login_arguments(login), reply) ||
      wire::XdrReader(reply.results).u32() != 0)
    return fail("logging in");
  if (!start_http_server()) return fail("starting python3 -m http.server");
  return compare_once() || fail("the first compare request");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(
      argc, argv, "wqrpc_compare_bench",
      "a 64 MiB version sent by compare_rpc through wqrpc against curl from python3 -m http.server");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  int status = 0;
  if (!set_up()) {
    status = 1;
  } else {
    const std::string curl =
        "curl -s -f -o /dev/null http://127.0.0.1:" + std::to_string(g_http_port) + "/big.txt";
    bench::Rounds r;
    r.add("compare", [] { return bench::seconds_of(compare_once); });
    r.add("curl", [&] { return bench::seconds_of([&] { return std::system(curl.c_str()) == 0; }); });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("compare_rpc  %s s\n", bench::describe(r.spread("compare")).c_str());
      std::printf("curl         %s s\n", bench::describe(r.spread("curl")).c_str());
      std::printf("64 MiB version, compare_rpc speed over curl's round by round (target >= 0.5): %s\n",
                  bench::describe(r.ratio("curl", "compare")).c_str());
    }
  }
  if (g_http_pid > 0) {
    ::kill(g_http_pid, SIGTERM);
    ::waitpid(g_http_pid, nullptr, 0);
  }
  if (g_server != nullptr) {
    g_server->shut_down();
    delete g_server;
  }
  if (!g_home.empty() && !bench::remove_scratch_dir(g_home))
    std::fprintf(stderr, "could not remove %s\n", g_home.c_str());
  return status;
}
