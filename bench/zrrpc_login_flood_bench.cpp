// How long a client that connects during a password flood waits: the real zrrpc over loopback TCP on a
// fresh copy of the sample installation, and a newcomer that connects, logs in with a right password and
// makes a null call, timed from its connect to the null call's answer. Side by side in interleaved rounds:
// the newcomer on a quiet server, and behind N flooders (64 by default), each logging in as alice with a
// wrong password over and over, two logins always in flight on its connection (--reconnect: each login on a
// fresh connection instead, so the flood also keeps the listener busy and each login comes on a connection
// not yet refused). With --typo the newcomer is bob, who mistypes his password once and sends the right one
// on the same connection: a client whose connection is served after the others from then on. Prints the
// median of each, of the flood's time over the quiet one and of the (right) login alone, with the load
// average before and after. Options: --flooders=N (64), --rounds=N (5), --reconnect, --typo.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;

zrrpc_test::ServerProcess* g_server = nullptr;

bool refused(const RpcReply& reply) {
  return reply.accept_stat == zrrpc_test::SUCCESS && zrrpc_test::XdrReader(reply.results).u32() == 1;
}

// The seconds of the newcomer's login alone, per round and setting, to tell the wait for the password check
// from the wait for the connection's accept and the null call.
std::vector<double>* g_login_seconds = nullptr;

// Whether the newcomer mistypes its password once first (--typo).
bool g_typo = false;

// The newcomer: connect, (mistype once,) log in, null call; the seconds it took, or -1.
double newcomer() {
  return bench::seconds_of([] {
    RpcConnection connection;
    RpcReply reply;
    if (!connection.connect_to("127.0.0.1", g_server->port())) return false;
    const LoginRequest right = g_typo ? LoginRequest{"SAMPL/DEFCT", "bob", "sample-bob"}
                                      : LoginRequest{"SAMPL/DEFCT", "alice", "sample-alice"};
    if (g_typo &&
        !(connection.call(1, zrrpc_test::kProcLogin,
                          zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "sample-bbo"}), reply) &&
          refused(reply)))
      return false;
    const auto login_start = std::chrono::steady_clock::now();
    const bool logged_in = zrrpc_test::login_handle(connection, 2, right).size() == 16;
    if (g_login_seconds)
      g_login_seconds->push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - login_start).count());
    return logged_in && connection.call(3, 0, "", reply) && reply.xid == 3;
  });
}

// Flooders sending wrong passwords until told to stop.
class Flood {
 public:
  Flood(int flooders, bool reconnect) : refused_(flooders) {
    for (int f = 0; f < flooders; ++f) threads_.emplace_back([this, f, reconnect] { run(f, reconnect); });
  }
  ~Flood() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  // Waits until every flooder has had a login refused; false when that takes more than a minute.
  bool under_way() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      bool all = true;
      for (const std::atomic<int>& r : refused_) all = all && r > 0;
      if (all) return true;
      if (failed_ || std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void run(int f, bool reconnect) {
    const std::string login = zrrpc_test::login_arguments({"SAMPL/DEFCT", "alice", "wrong"});
    while (!stop_) {
      RpcConnection connection;
      if (!connection.connect_to(f % 2 ? "::1" : "127.0.0.1", g_server->port())) break;
      uint32_t xid = 1;
      const int in_flight = reconnect ? 1 : 2;
      bool ok = true;
      for (int i = 0; i < in_flight && ok; ++i)
        ok = connection.send_call(xid++, zrrpc_test::kProcLogin, login);
      RpcReply reply;
      while (ok && !stop_) {
        ok = connection.read_reply(reply, 120000) && refused(reply);
        if (!ok) break;
        ++refused_[f];
        if (reconnect) break;
        ok = connection.send_call(xid++, zrrpc_test::kProcLogin, login);
      }
      if (!ok && !stop_) failed_ = true;
      // The logins still in flight are answered before the flood ends, so that the server is quiet after it.
      for (int i = 0; ok && !reconnect && i < in_flight; ++i) ok = connection.read_reply(reply, 120000);
      if (!ok || !reconnect) break;
    }
  }

  std::vector<std::atomic<int>> refused_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(
      argc, argv, "zrrpc_login_flood_bench",
      "a client's login and first call through zrrpc during a password flood, beside a quiet server");
  const int flooders =
      static_cast<int>(args.number("flooders", 64, 1, 1000, "clients sending wrong passwords"));
  const bool reconnect = args.flag("reconnect", "a fresh connection for each wrong password");
  const bool typo = args.flag("typo", "the client mistypes its password once first");
  const long rounds = args.number("rounds", 5, 1, 1000, "rounds");
  args.done();
  g_typo = typo;
  const std::string home = bench::make_scratch_dir("zrrpc_login_flood_bench.");
  if (home.empty()) return 1;
  zrstore::build_installation(zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE), home, false);
  g_server = new zrrpc_test::ServerProcess();
  int status = 0;
  if (!g_server->start({}, {"ZRSTORE_HOME=" + home}) || !g_server->read_handshake()) {
    std::fprintf(stderr, "zrrpc_login_flood_bench: starting zrrpc failed: %s\n",
                 g_server->standard_error().c_str());
    status = 1;
  } else if (newcomer() < 0) {  // the installation is opened once, before the count
    std::fprintf(stderr, "zrrpc_login_flood_bench: the first login failed\n");
    status = 1;
  } else {
    bench::Rounds r;
    std::vector<double> quiet_logins, flood_logins;
    r.add("quiet", [&] {
      g_login_seconds = &quiet_logins;
      return newcomer();
    });
    r.add("flood", [&] {
      Flood flood(flooders, reconnect);
      g_login_seconds = &flood_logins;
      return flood.under_way() ? newcomer() : -1.0;
    });
    std::printf("before: %s\n", bench::machine_load().c_str());
    const bool ok = r.run(static_cast<int>(rounds));
    std::printf("after: %s\n", bench::machine_load().c_str());
    if (!ok) {
      status = 1;
    } else {
      std::printf("newcomer on a quiet server     %s s\n",
                  bench::describe(r.spread("quiet"), "%.3f").c_str());
      std::printf("newcomer%s behind %d flooders%s %s s (target < 1 s)\n", g_typo ? " (after a typo)" : "",
                  flooders, reconnect ? " (reconnecting)" : "",
                  bench::describe(r.spread("flood"), "%.3f").c_str());
      std::printf("behind the flood over quiet: %s\n", bench::describe(r.ratio("flood", "quiet")).c_str());
      std::printf("of which the %slogin (password check): quiet %s s, behind the flood %s s\n",
                  g_typo ? "right " : "", bench::describe(bench::spread_of(quiet_logins), "%.3f").c_str(),
                  bench::describe(bench::spread_of(flood_logins), "%.3f").c_str());
    }
  }
  delete g_server;
  if (!bench::remove_scratch_dir(home)) std::fprintf(stderr, "could not remove %s\n", home.c_str());
  return status;
}
