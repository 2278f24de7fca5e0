// fetch_props throughput of zrrpc with 1, 16 and 64 sessions at once, and the server's memory: each session
// is a client of its own (connection, login, an edit of DEFCT00000001 held by handle) that fetches the 30
// properties of zrrpc_fetch_bench back to back on its own thread. The sides run in interleaved rounds of a
// fixed time each; the figures are calls per second, their ratio to one session round by round (target at
// least 4 at 16 sessions on 8 cores), the server's resident memory after each side, and how often a server
// thread waited per call (voluntary context switches: lock and work waits, which the machine's load leaves
// alone where it changes the calls per second) and the server's processor time per call (also much the same
// under load, where the bench's clients share the cores with the server).
//
//   zrrpc_sessions_bench [--rounds=7] [--window-ms=1000] [--base=<build folder>] [--worker-threads=N]
//                        [--backend=sqlite|postgres] [--stored]
//
// --base runs the same sides against the zrrpc of another build (its bin/zrrpc) in the same rounds, for a
// before-and-after figure from one run. --worker-threads starts the servers with -worker_threads N instead
// of the runtime's default count, to tell the runtime's hand-offs from the object model's own costs.
// --backend=postgres puts each server's installation into a database of a private PostgreSQL cluster the
// bench starts and stops (bench/pg_bench_cluster.h), and adds a side of two zrrpc processes on the one
// installation, 16 sessions each, whose calls per second over one process of 16 sessions are printed
// round by round (target at least 1.6), and the cluster's processor time per call. The fetch by handle
// reads the edit the server holds in memory; --stored fetches the stored record by its names instead, which
// reads the store at every call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/pg_bench_cluster.h"
#include "bench/process_cpu.h"
#include "bench/zrrpc_fetch_request.h"
#include "platform/zrstore/store/fixture_reader.h"

namespace {

constexpr int kSessionCounts[] = {1, 16, 64};
constexpr int kMaxSessions = 64;
// The sessions of each of the two processes of one installation on the server.
constexpr int kPairSessions = 16;

struct Client {
  zrrpc_test::RpcConnection connection;
  std::string request;
  uint32_t xid = 10;
};

// One server over its own copy of the sample, with its clients logged on, or a second server on the home
// of another (`home` is then the other's and not removed at the end).
struct Server {
  std::string name;
  std::string home;
  bool owns_home = true;
  std::vector<std::string> arguments;  // of the server's command line
  std::unique_ptr<wire::Process> process;
  std::vector<std::unique_ptr<Client>> clients;
  // Per side (session count) and round: the resident memory after it, in MiB, and the times a thread of
  // the server waited (voluntary context switches) per call during it.
  std::vector<std::vector<double>> rss_mib = std::vector<std::vector<double>>(std::size(kSessionCounts));
  std::vector<std::vector<double>> waits = std::vector<std::vector<double>>(std::size(kSessionCounts));
  // Per side and round: the processor time the server spent per call, in microseconds, and the cluster's on
  // PostgreSQL; the cores kept busy (see Window).
  std::vector<std::vector<double>> cpu_us = std::vector<std::vector<double>>(std::size(kSessionCounts));
  std::vector<std::vector<double>> pg_us = std::vector<std::vector<double>>(std::size(kSessionCounts));
  std::vector<std::vector<double>> busy_cores = std::vector<std::vector<double>>(std::size(kSessionCounts));
  // The resident memory once the first 1, 16 and 64 sessions were logged on with their edits, in MiB.
  std::vector<double> logged_on_mib;
};

bool fail(const std::string& what) {
  std::fprintf(stderr, "zrrpc_sessions_bench: %s\n", what.c_str());
  return false;
}

// "VmRSS" or "VmHWM" of the process, in MiB; -1 when it cannot be read.
double memory_mib(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, std::strlen(field), field) == 0)
      return std::atof(line.c_str() + line.find(':') + 1) / 1024;
  return -1;
}

// The voluntary context switches of all threads of the process so far: each is a wait, for a lock or for
// work, which a load on the machine does not change.
long voluntary_switches(int pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) total += std::atol(line.c_str() + 24);
  }
  return total;
}

// Builds the sample into a new home: its SQLite files, or a new database of `cluster` when there is one.
bool make_home(Server& server, bench::PgBenchCluster* cluster) {
  server.home = bench::make_scratch_dir("zrrpc_sessions_bench.");
  if (server.home.empty()) return fail("cannot make a scratch folder");
  const zrstore::FixtureInstallation sample = zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE);
  try {
    std::string conninfo;
    if (cluster != nullptr) {
      static int serial = 0;
      conninfo = cluster->create_database("sessions_" + std::to_string(++serial));
      if (conninfo.empty()) return false;
    }
    bench::build_on_backend(sample, server.home, conninfo);
  } catch (const std::exception& e) {
    return fail(std::string("cannot build the sample: ") + e.what());
  }
  return true;
}

bool g_stored = false;

// Starts the server on its home and logs `sessions` clients on.
bool start(Server& server, const std::string& program, int sessions = kMaxSessions) {
  server.process.reset(new wire::Process());
  if (!server.process->start(program, server.arguments, {"ZRSTORE_HOME=" + server.home}) ||
      !server.process->read_handshake())
    return fail("cannot start " + program);
  for (int i = 0; i < sessions; ++i) {
    auto client = std::make_unique<Client>();
    if (!client->connection.connect_to("127.0.0.1", server.process->port())) return fail("cannot connect");
    const std::string session =
        zrrpc_test::login_handle(client->connection, 1, {"SAMPL/DEFCT", "alice", "sample-alice"});
    if (session.size() != 16) return fail("login refused");
    const std::string edit = bench::edit_first_defect(client->connection, 2, session);
    if (edit.size() != 16) return fail("create_temp refused");
    client->request = g_stored ? bench::fetch_stored_request(session) : bench::fetch_request(session, edit);
    server.clients.push_back(std::move(client));
    for (int sessions : kSessionCounts)
      if (i + 1 == sessions)
        server.logged_on_mib.push_back(memory_mib(server.process->announced_pid(), "VmRSS"));
  }
  return true;
}

// The PostgreSQL cluster's server process, on that back end: its processor time and its children's (the
// connections' processes) count as the database's share of a call.
int g_postmaster = 0;

// What a window of calls cost besides its calls per second.
struct Window {
  double waits_per_call = 0;   // the servers' voluntary context switches per call
  double cpu_us_per_call = 0;  // the servers' processor time per call, in microseconds
  double pg_us_per_call = 0;   // the PostgreSQL cluster's processor time per call, in microseconds
  double busy_cores = 0;  // processor time of the servers, the cluster and the bench's clients per second
};

// Fetches on the first `sessions` clients of each of `servers` at once for the window; calls per second of
// them all, -1 on a failure.
double calls_per_second(const std::vector<Server*>& servers, int sessions, int window_ms, Window& window) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int> ready{0};
  const int clients = sessions * static_cast<int>(servers.size());
  std::vector<long> calls(static_cast<size_t>(clients), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      Client& client =
          *servers[static_cast<size_t>(i / sessions)]->clients[static_cast<size_t>(i % sessions)];
      ++ready;
      while (!go) std::this_thread::yield();
      while (!stop) {
        zrrpc_test::RpcReply reply;
        if (!client.connection.call(++client.xid, 3, client.request, reply) || reply.results.size() < 200) {
          failed = true;
          return;
        }
        if (!stop) ++calls[static_cast<size_t>(i)];
      }
    });
  }
  while (ready < clients) std::this_thread::yield();
  long switches = 0;
  long ticks = 0;
  long pg_ticks = g_postmaster > 0 ? -bench::family_cpu_ticks(g_postmaster) : 0;
  long long own_ns = -bench::own_cpu_ns();
  for (Server* server : servers) {
    switches -= voluntary_switches(server->process->announced_pid());
    ticks -= bench::cpu_ticks(server->process->announced_pid());
  }
  const auto begin = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
  stop = true;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  for (std::thread& t : threads) t.join();
  for (Server* server : servers) {
    switches += voluntary_switches(server->process->announced_pid());
    ticks += bench::cpu_ticks(server->process->announced_pid());
  }
  if (g_postmaster > 0) pg_ticks = std::max(0L, pg_ticks + bench::family_cpu_ticks(g_postmaster));
  own_ns += bench::own_cpu_ns();
  if (failed) return -1;
  long total = 0;
  for (long n : calls) total += n;
  const double made = static_cast<double>(total);
  window.waits_per_call = total > 0 ? static_cast<double>(switches) / made : 0;
  window.cpu_us_per_call = total > 0 ? bench::ticks_to_us(ticks) / made : 0;
  window.pg_us_per_call = total > 0 ? bench::ticks_to_us(pg_ticks) / made : 0;
  window.busy_cores =
      (bench::ticks_to_us(ticks + pg_ticks) + static_cast<double>(own_ns) / 1000.0) / 1e6 / seconds;
  return static_cast<double>(total) / seconds;
}

std::string side_name(const Server& server, int sessions) {
  return server.name + ", " + std::to_string(sessions) + " session" + (sessions == 1 ? "" : "s");
}

void print_costs(const Server& server, size_t k, bool postgres) {
  std::printf("     server processor time per call %s us\n",
              bench::describe(bench::spread_of(server.cpu_us[k]), "%.1f").c_str());
  if (postgres)
    std::printf("     PostgreSQL processor time per call %s us\n",
                bench::describe(bench::spread_of(server.pg_us[k]), "%.1f").c_str());
  std::printf("     cores busy (servers, %sthe bench's clients) %s\n", postgres ? "PostgreSQL, " : "",
              bench::describe(bench::spread_of(server.busy_cores[k]), "%.2f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrrpc_sessions_bench",
                   "fetch_props through zrrpc with 1, 16 and 64 sessions at once, and the server's memory");
  const int rounds = static_cast<int>(args.number("rounds", 7, 1, 1000, "rounds"));
  const int window_ms = static_cast<int>(args.number("window-ms", 1000, 1, 3600000, "length of a round"));
  const std::string base =
      args.text("base", "", "the build folder of another zrrpc measured in the same rounds");
  const long workers =
      args.number("worker-threads", 0, 0, 1024, "-worker_threads of the servers (0: not given)");
  const bool postgres = bench::postgres_backend(args);
  g_stored = args.flag("stored", "every session fetches the stored record by its names");
  args.done();
  bool ok = true;
  bench::PgBenchCluster cluster;
  if (postgres) ok = cluster.start();
  if (ok && postgres) g_postmaster = cluster.postmaster_pid();
  std::vector<std::unique_ptr<Server>> servers;
  servers.push_back(std::make_unique<Server>());
  servers.back()->name = "zrrpc";
  if (!base.empty()) {
    servers.push_back(std::make_unique<Server>());
    servers.back()->name = "base";
  }
  // On the server, a second zrrpc process on the first one's installation.
  std::unique_ptr<Server> second;
  if (postgres) {
    second = std::make_unique<Server>();
    second->name = "zrrpc (second process)";
    second->owns_home = false;
  }
  if (workers > 0) {
    for (auto& server : servers) server->arguments = {"-worker_threads", std::to_string(workers)};
    if (second) second->arguments = servers[0]->arguments;
  }
  for (auto& server : servers) ok = ok && make_home(*server, postgres ? &cluster : nullptr);
  ok = ok && start(*servers[0], zrrpc_test::program_path("zrrpc"));
  if (ok && !base.empty()) ok = start(*servers[1], base + "/bin/zrrpc");
  if (ok && second) {
    second->home = servers[0]->home;
    ok = start(*second, zrrpc_test::program_path("zrrpc"), kPairSessions);
  }

  bench::Rounds sides;
  for (auto& server : servers) {
    for (size_t k = 0; k < std::size(kSessionCounts); ++k) {
      Server* s = server.get();
      const int sessions = kSessionCounts[k];
      sides.add(side_name(*s, sessions), [s, sessions, k, window_ms] {
        Window window;
        const double rate = calls_per_second({s}, sessions, window_ms, window);
        s->rss_mib[k].push_back(memory_mib(s->process->announced_pid(), "VmRSS"));
        s->waits[k].push_back(window.waits_per_call);
        s->cpu_us[k].push_back(window.cpu_us_per_call);
        s->pg_us[k].push_back(window.pg_us_per_call);
        s->busy_cores[k].push_back(window.busy_cores);
        return rate;
      });
    }
  }
  // Two processes on one installation, kPairSessions each, beside one process of as many.
  const std::string pair_side = "zrrpc, 2 processes of " + std::to_string(kPairSessions) + " sessions";
  Server pair_figures;  // the side's figures, in the place of its one session count
  if (second) {
    Server* first = servers[0].get();
    Server* other = second.get();
    sides.add(pair_side, [first, other, window_ms, &pair_figures] {
      Window window;
      const double rate = calls_per_second({first, other}, kPairSessions, window_ms, window);
      pair_figures.waits[0].push_back(window.waits_per_call);
      pair_figures.cpu_us[0].push_back(window.cpu_us_per_call);
      pair_figures.pg_us[0].push_back(window.pg_us_per_call);
      pair_figures.busy_cores[0].push_back(window.busy_cores);
      return rate;
    });
  }
  std::printf("back end: %s\n", postgres ? "PostgreSQL (a private cluster)" : "SQLite");
  std::printf("before: %s\n", bench::machine_load().c_str());
  ok = ok && sides.run(rounds);
  std::printf("after: %s\n", bench::machine_load().c_str());

  if (ok) {
    for (auto& server : servers) {
      std::printf("\n%s, fetch_props of 30 properties %s, calls per second:\n", server->name.c_str(),
                  g_stored ? "of the stored record by its names" : "by handle");
      for (size_t k = 0; k < std::size(kSessionCounts); ++k) {
        const int sessions = kSessionCounts[k];
        std::printf("  %2d session%s %s\n", sessions, sessions == 1 ? " " : "s",
                    bench::describe(sides.spread(side_name(*server, sessions)), "%.0f").c_str());
        std::printf("     server waits per call %s; resident memory %s MiB\n",
                    bench::describe(bench::spread_of(server->waits[k]), "%.2f").c_str(),
                    bench::describe(bench::spread_of(server->rss_mib[k]), "%.1f").c_str());
        print_costs(*server, k, postgres);
      }
      for (int sessions : {16, 64})
        std::printf("  %d sessions over 1: %s%s\n", sessions,
                    bench::describe(sides.ratio(side_name(*server, sessions), side_name(*server, 1))).c_str(),
                    sessions == 16 ? " (target at least 4 on 8 cores)" : "");
      std::printf(
          "  resident memory with 1, 16 and 64 sessions logged on: %.1f, %.1f, %.1f MiB; peak %.1f MiB\n",
          server->logged_on_mib.at(0), server->logged_on_mib.at(1), server->logged_on_mib.at(2),
          memory_mib(server->process->announced_pid(), "VmHWM"));
    }
    if (second) {
      std::printf("\n%s, calls per second: %s\n", pair_side.c_str(),
                  bench::describe(sides.spread(pair_side), "%.0f").c_str());
      std::printf("  server waits per call (both processes) %s\n",
                  bench::describe(bench::spread_of(pair_figures.waits[0]), "%.2f").c_str());
      print_costs(pair_figures, 0, postgres);
      const bench::Spread pair = sides.ratio(pair_side, side_name(*servers[0], kPairSessions));
      std::printf("  2 processes of %d over 1 process of %d: %s (target at least 1.6: %s)\n", kPairSessions,
                  kPairSessions, bench::describe(pair).c_str(), pair.median >= 1.6 ? "met" : "MISSED");
    }
    if (servers.size() == 2) {
      for (int sessions : kSessionCounts)
        std::printf(
            "zrrpc over base, %d session%s: %s\n", sessions, sessions == 1 ? "" : "s",
            bench::describe(sides.ratio(side_name(*servers[0], sessions), side_name(*servers[1], sessions)))
                .c_str());
    }
  }
  if (second) {
    second->clients.clear();
    second->process.reset();
  }
  for (auto& server : servers) {
    server->clients.clear();
    server->process.reset();
    if (!server->home.empty()) bench::remove_scratch_dir(server->home);
  }
  cluster.stop();
  return ok ? 0 : 1;
}
