// The history request of one element with 20,000 events, run in process through the web library (the request
// parsed, the operation made by the factory, every event read in pages of 200 and written as its two response
// parts into a stream that discards them), against `git log --format='%H %an %at %s'` over a history of
// 20,000 commits written to /dev/null. The element lives in a copy of the sample site; the git history is
// made with `git fast-import`. Rounds are interleaved; the figure is the median of ours over git's time,
// round by round, with its spread. Target: at most 3. Options: --rounds=N (9), --events=N (20000).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_request.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"
#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/in_process_request.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

std::string g_dir;    // scratch folder of the run
std::string g_query;  // the history request
std::string g_repo;   // the git repository
long g_events = 20000;
WQW_WQase* g_facade = nullptr;

int run(const std::vector<std::string>& args, const std::string& input, const std::string& output) {
  std::fflush(stdout);  // else the child's freopen writes what the parent has buffered
  pid_t pid = fork();
  if (pid == 0) {
    if (!input.empty() && std::freopen(input.c_str(), "rb", stdin) == nullptr) _exit(127);
    if (std::freopen(output.c_str(), "wb", stdout) == nullptr) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample site with `g_events` events added to README, and the request naming it in bob's view.
bool make_site() {
  const std::string home = g_dir + "/site";
  std::error_code error;
  std::filesystem::copy(VCSTORE_SAMPLE_HOME, home, std::filesystem::copy_options::recursive, error);
  if (error) return false;
  setenv("VCSTORE_HOME", home.c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String uuid_text;
  if (SUM_View::construct_from_tag("bob_base", view) != 0 || view.uuid(uuid) != 0 ||
      uuid.string(uuid_text) != 0)
    return false;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t readme = 0;
  if (vob_resolve_vob_obj("\\sample\\README^^", 0, 0, &vob, &readme) != 0) return false;
  try {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord record;
    if (!vcstore::find_vob_by_tag("\\sample", record)) return false;
    vcstore::SqliteDb::Transaction t(vcstore::vob_meta_db(record.storage));
    for (long i = 0; i < g_events; ++i) {
      vcstore::add_event(record, static_cast<long long>(readme), vcstore::kEventModify,
                         "change " + std::to_string(i) + " of the sample's README");
    }
    t.commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "events: %s\n", e.what());
    return false;
  }
  const std::string rpcargs =
      "Scope%3Dsample%2FREADME%0AViewUuid%3D" + std::string(uuid_text.string()) + "%0A";
  g_query = "rpc=WQW_WQase%3A%3Aget_history_rpc&rpcargs=" + rpcargs;
  return true;
}

// A git history of `g_events` commits, made by fast-import.
bool make_repository() {
  g_repo = g_dir + "/repo";
  const std::string stream = g_dir + "/history.fi";
  {
    std::ofstream out(stream, std::ios::binary);
    for (long i = 1; i <= g_events; ++i) {
      const std::string message = "change " + std::to_string(i) + " of the sample's README\n";
      out << "commit refs/heads/main\nmark :" << i << "\ncommitter Bench Author <bench@example.net> "
          << 1700000000 + i << " +0000\ndata " << message.size() << "\n"
          << message;
      if (i > 1) out << "from :" << i - 1 << "\n";
      out << "M 644 inline README\ndata " << std::to_string(i).size() << "\n" << i << "\n\n";
    }
    if (!out) return false;
  }
  return run({"git", "init", "-q", "-b", "main", g_repo}, "", "/dev/null") == 0 &&
         run({"git", "-C", g_repo, "fast-import", "--quiet"}, stream, "/dev/null") == 0;
}

// The bytes of one in-process history request, or -1 when it failed.
long history_once(std::string* text) { return bench::run_in_process(g_query, g_facade, text); }

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "history_bench",
                   "the history request of an element in process against git log over as many commits");
  g_events = args.number("events", 20000, 1, 10000000, "events of the element");
  const long rounds = args.number("rounds", 9, 1, 1000, "rounds");
  args.done();
  g_dir = bench::make_scratch_dir("history_bench_");
  if (g_dir.empty() || !make_site() || !make_repository()) {
    std::fprintf(stderr, "could not make the data in %s\n", g_dir.c_str());
    return 1;
  }
  WQW_WQase facade;
  g_facade = &facade;
  // One whole response first: every event must be there.
  std::string text;
  if (history_once(&text) < 0) {
    std::fprintf(stderr, "the history request failed\n");
    return 1;
  }
  long histories = 0;
  for (size_t at = text.find("Content-ID: History\r\n"); at != std::string::npos;
       at = text.find("Content-ID: History\r\n", at + 1)) {
    ++histories;
  }
  if (histories < g_events) {
    std::fprintf(stderr, "the history holds %ld events, not %ld\n", histories, g_events);
    return 1;
  }
  bench::Rounds r;
  r.add("get_history", [] { return bench::seconds_of([] { return history_once(nullptr) > 0; }); });
  r.add("git log", [] {
    return bench::seconds_of([] {
      return run({"git", "-C", g_repo, "log", "--format=%H %an %at %s"}, "", "/dev/null") == 0;
    });
  });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  g_facade = nullptr;
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  if (!ok) return 1;
  std::printf("%ld events (%zu response bytes) against %ld commits\n", histories, text.size(), g_events);
  for (const char* side : {"get_history", "git log"})
    std::printf("%-12s %s ms\n", side,
                bench::describe(bench::spread_of([&] {
                                  std::vector<double> ms;
                                  for (double s : r.values(side)) ms.push_back(s * 1000);
                                  return ms;
                                }()),
                                "%.1f")
                    .c_str());
  std::printf("get_history / git log, time round by round: %s (target: at most 3)\n",
              bench::describe(r.ratio("get_history", "git log")).c_str());
  return 0;
}
