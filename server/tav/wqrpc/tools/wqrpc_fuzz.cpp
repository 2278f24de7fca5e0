// wqrpc_fuzz: sends mutated login and post calls to the real wqrpc, started as its launcher starts it over a
// copy of the sample site, and checks that every call is answered and that the server lives through them all
// with nothing reported by its sanitizers. Run on request, not by the test suite:
//
//   build/asan/bin/wqrpc_fuzz [-calls N] [-seed S] [-v]        (from the repository root; default 100000
//   calls)
//
// The program it starts is bin/wqrpc of the build it lies in (TAV_BUILD_DIR, else the folder above its own).
// Each call is one record of well-formed call header and mutated arguments (wire_mutator.h); a call
// counts as answered when a reply with its xid comes back, whatever its status. The seed of a run and the
// number of a failing call let it be replayed. The exit status is 0 when every call was answered, the
// server ended in order after them and its standard error holds no sanitizer report.
#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"
#include "lib/tavrpcsvc/testprogs/wire_mutator.h"
#include "platform/vcstore/view/sum_view.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::Variables;

struct Options {
  long calls = 100000;
  uint64_t seed = 0;
  bool verbose = false;
};

bool parse_options(int argc, char** argv, Options& options) {
  options.seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-v") {
      options.verbose = true;
    } else if ((option == "-calls" || option == "-seed") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return false;
      if (option == "-calls")
        options.calls = static_cast<long>(value);
      else
        options.seed = value;
    } else {
      return false;
    }
  }
  return options.calls > 0;
}

// The build folder: TAV_BUILD_DIR, else the folder above the one this program lies in.
std::string build_folder(const char* argv0) {
  if (const char* set = std::getenv("TAV_BUILD_DIR")) return set;
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ignored);
  if (self.empty()) self = std::filesystem::absolute(argv0);
  return self.parent_path().parent_path().string();
}

std::string view_uuid(const std::string& home, const char* tag) {
  setenv("VCSTORE_HOME", home.c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  std::string out;
  if (SUM_View::construct_from_tag(tag, view) == 0 && view.uuid(uuid) == 0 && uuid.string(text) == 0) {
    out = text.string();
  }
  unsetenv("VCSTORE_HOME");
  return out;
}

std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& texts,
                           const std::string& type, const std::string& file) {
  std::string body;
  for (const auto& t : texts) {
    body += "--B\r\nContent-Disposition: form-data; name=\"" + t.first + "\"\r\n\r\n" + t.second + "\r\n";
  }
  if (!type.empty()) {
    body += "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\nContent-Type: " + type +
            "\r\n\r\n" + file + "\r\n";
  }
  return body + "--B--\r\n";
}

// A small gzip member of "hello\n".
const std::string kGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36"
    "\x06\x00\x00\x00",
    26);

// Well-formed post arguments: every served request name with arguments shaped like its own, and the other
// forms a request takes (form body, multipart with a plain and a gzip file, cookies, PATH_INFO).
std::vector<std::string> post_seeds(const std::string& uuid) {
  std::set<std::string> names;
  for (int i = 0; wqw_rpc_name(i) != nullptr; ++i) {
    if (wqw_rpc_is_registered(wqw_rpc_name(i))) names.insert(wqw_rpc_name(i));
  }
  for (int i = 0; facade_request_name(i) != nullptr; ++i) names.insert(facade_request_name(i));
  // The load-test operations wait as long as they are told to: not worth the driver's time.
  names.erase("WQW_WQase::sleep_rpc");
  names.erase("WQW_WQase::timeout_randomly_rpc");
  names.erase("WQW_WQase::compute_primes_rpc");
  const std::string args = "ViewUuid=" + uuid +
                           "\nComment=fuzz%0Aline\nIsSlink=1\nSrcScope=sample/README\n"
                           "LinkScope=sample/link\nNumScopes=1\nScope=sample/none\n";
  std::vector<std::string> seeds;
  for (const std::string& name : names) {
    for (int32_t chunk : {7, 4096}) {
      const std::string query =
          "rpc=" + wqrpc_test::url_encoded(name) + "&rpcargs=" + wqrpc_test::url_encoded(args);
      seeds.push_back(wqrpc_test::post_arguments(chunk, wqrpc_test::get(query), {}));
    }
  }
  const std::string form =
      "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + wqrpc_test::url_encoded("ViewUuid=" + uuid + "\n");
  seeds.push_back(wqrpc_test::post_arguments(64,
                                             {{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                              {"CONTENT_LENGTH", std::to_string(form.size())},
                                              {"HTTP_COOKIE", "session=abc; language=us-en"}},
                                             wqrpc_test::pieces(form, 64)));
  for (const char* type : {"application/octet-stream", "application/x-gzip"}) {
    const std::string body =
        multipart_body({{"rpc", "WQW_WQase::merge_rpc"}, {"rpcargs", args}}, type,
                       std::string(type) == "application/x-gzip" ? kGzip : "int main(void) { return 0; }\n");
    seeds.push_back(wqrpc_test::post_arguments(512,
                                               {{"REQUEST_METHOD", "POST"},
                                                {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                                {"CONTENT_LENGTH", std::to_string(body.size())}},
                                               wqrpc_test::pieces(body, 512)));
  }
  Variables path_info = wqrpc_test::get("rpc=Foo");
  path_info.emplace_back("PATH_INFO", "/bin/wqweb/s42/sample/src/hello.c");
  seeds.push_back(wqrpc_test::post_arguments(64, path_info, {}));
  return seeds;
}

std::vector<std::string> login_seeds(const std::string& tmpdir) {
  return {
      wqrpc_test::login_arguments({"alice", "sample-alice", "", ""}),
      wqrpc_test::login_arguments({"bob", "sample-bob", tmpdir, "integrators"}),
      wqrpc_test::login_arguments({"SAMPLE\\alice", "wrong", tmpdir, "developers"}),
  };
}

class Driver {
 public:
  explicit Driver(unsigned short port) : port_(port) { connect(); }

  // One call; false when no reply with its xid came back.
  bool call(uint32_t procedure, const std::string& arguments) {
    const uint32_t xid = ++xid_;
    RpcReply reply;
    const bool answered = connection_.send_call(xid, procedure, arguments) &&
                          connection_.read_reply(reply, 60000) && reply.xid == xid;
    if (answered) {
      ++outcomes_[reply.reply_stat == 0 ? reply.accept_stat : 100 + reply.reply_stat];
    } else {
      connect();
    }
    return answered;
  }
  const std::map<uint32_t, long>& outcomes() const { return outcomes_; }

 private:
  void connect() { connection_.connect_to("127.0.0.1", port_); }

  unsigned short port_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
  std::map<uint32_t, long> outcomes_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [-calls N] [-seed S] [-v]\n", argv[0]);
    return 2;
  }
  setenv("TAV_BUILD_DIR", build_folder(argv[0]).c_str(), 1);
  wqrpc_test::SampleSite site;
  wire::TempDir tmp("wqrpc_fuzz_tmp");
  if (site.home().empty() || tmp.path().empty()) {
    std::fprintf(stderr, "wqrpc_fuzz: cannot copy the sample site or make a temporary folder\n");
    return 2;
  }
  const std::string uuid = view_uuid(site.home(), "alice_Sample_dev");
  wqrpc_test::ServerProcess server;
  if (!server.start({"-debug"}, site.environment({"TMPDIR=" + tmp.path()})) || !server.read_handshake()) {
    std::fprintf(stderr, "wqrpc_fuzz: the server did not start: %s\n", server.standard_error().c_str());
    return 2;
  }
  std::printf("wqrpc_fuzz: seed %llu, %ld calls, server pid %d port %d\n",
              static_cast<unsigned long long>(options.seed), options.calls, static_cast<int>(server.pid()),
              static_cast<int>(server.port()));
  std::fflush(stdout);

  Driver driver(server.port());
  driver.call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""}));
  const std::vector<std::string> posts = post_seeds(uuid);
  const std::vector<std::string> logins = login_seeds(tmp.path());
  wire::WireMutator mutator(options.seed);
  long unanswered = 0;
  const auto started = std::chrono::steady_clock::now();
  for (long i = 1; i <= options.calls; ++i) {
    const bool login = mutator.one_in(10);
    const std::string arguments = mutator.mutate_one_of(login ? logins : posts);
    if (!driver.call(login ? wqrpc_test::kLogin : wqrpc_test::kPost, arguments)) {
      ++unanswered;
      std::printf("wqrpc_fuzz: call %ld (%s) was not answered\n", i, login ? "login" : "post");
      if (server.wait_exit(0)) break;
    }
    if (options.verbose && i % 10000 == 0) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("wqrpc_fuzz: %ld calls, %.0f s\n", i, seconds);
      std::fflush(stdout);
    }
  }
  const bool alive = !server.wait_exit(0);
  const bool ended = alive && server.shut_down();
  const bool reported = server.sanitizer_report();
  std::printf("wqrpc_fuzz: replies by status:");
  for (const auto& o : driver.outcomes()) std::printf(" %u:%ld", o.first, o.second);
  std::printf("\nwqrpc_fuzz: %ld unanswered, server %s, sanitizer %s\n", unanswered,
              ended ? "ended in order" : (alive ? "did not end in order" : "died"),
              reported ? "REPORTED" : "quiet");
  if (reported || !ended) std::fprintf(stderr, "%s\n", server.standard_error().c_str());
  return unanswered == 0 && ended && !reported ? 0 : 1;
}
