// The listing of one directory of 10,000 files in a web view, run in process through the web library (the
// request parsed, the operation made by the factory, each entry described from the view and written as its
// "Dirent" part into a stream that discards it), against `ls -l --time-style=+%s` of the same folder of the
// view's copy area written to /dev/null: both give every entry with its kind, size and time. The site is
// built from a fixture. Rounds are interleaved; the figure is the median of ours over ls's time, round by
// round, with its spread. Target: at most 3. Options: --rounds=N (9), --entries=N (10000).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

std::string g_dir;     // scratch folder of the run
std::string g_query;   // the listing request
std::string g_folder;  // the listed folder in the view's copy area
long g_entries = 10000;
WQW_WQase* g_facade = nullptr;

int run(const std::vector<std::string>& args, const std::string& output) {
  std::fflush(stdout);  // else the child's freopen writes what the parent has buffered
  pid_t pid = fork();
  if (pid == 0) {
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

// A repository with one folder of `g_entries` files, loaded whole by alice's web view; the request that
// lists the folder.
bool make_site() {
  std::string fixture = R"(<site realm="BENCH" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="bench-alice" group="dev"/>
  <vob tag="\bench" owner="alice" group="dev">
    <element path="big" kind="directory"/>
)";
  for (long i = 0; i < g_entries; ++i) {
    fixture += "    <element path=\"big/f" + std::to_string(100000 + i) +
               ".c\" kind=\"file\"><version><contents>x\n</contents></version></element>\n";
  }
  fixture += R"(  </vob>
  <view tag="alice_big" owner="alice" kind="web">
    <config-spec>select * latest /trunk
load bench/big</config-spec>
    <load scope="bench/big"/>
  </view>
</site>
)";
  const std::string home = g_dir + "/home";
  try {
    vcstore::build_site(vcstore::read_site_fixture_text(fixture), home, false);
    vcstore::close_site_connections();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "site: %s\n", e.what());
    return false;
  }
  setenv("VCSTORE_HOME", home.c_str(), 1);
  vcstore::set_process_identity("alice");
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String uuid_text;
  if (SUM_View::construct_from_tag("alice_big", view) != 0 || view.uuid(uuid) != 0 ||
      uuid.string(uuid_text) != 0)
    return false;
  g_folder = home + "/views/alice_big/bench/big";
  g_query = "rpc=WQW_WQase%3A%3Aenumerate_directory_contents_rpc&rpcargs=ViewUuid%3D" +
            std::string(uuid_text.string()) + "%0APname%3Dbench%2Fbig%0A";
  return true;
}

// Bytes of one in-process listing, or -1 when it failed.
long listing_once(std::string* text) { return bench::run_in_process(g_query, g_facade, text); }

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "dirent_listing_bench",
                   "lists a folder of a web view in process against ls -l of the same folder");
  g_entries = args.number("entries", 10000, 1, 10000000, "files in the folder");
  const long rounds = args.number("rounds", 9, 1, 1000, "rounds");
  args.done();
  g_dir = bench::make_scratch_dir("dirent_bench_");
  if (g_dir.empty() || !make_site()) {
    std::fprintf(stderr, "could not make the data in %s\n", g_dir.c_str());
    return 1;
  }
  WQW_WQase facade;
  g_facade = &facade;
  // One whole response first: every entry must be there.
  std::string text;
  if (listing_once(&text) < 0) {
    std::fprintf(stderr, "the listing failed\n");
    return 1;
  }
  long dirents = 0;
  for (size_t at = text.find("Content-ID: Dirent\r\n"); at != std::string::npos;
       at = text.find("Content-ID: Dirent\r\n", at + 1)) {
    ++dirents;
  }
  if (dirents != g_entries) {
    std::fprintf(stderr, "the listing holds %ld entries, not %ld\n", dirents, g_entries);
    return 1;
  }
  bench::Rounds r;
  r.add("listing", [] { return bench::seconds_of([] { return listing_once(nullptr) > 0; }); });
  r.add("ls -l", [] {
    return bench::seconds_of([] {
      return run({"ls", "-l", "--time-style=+%s", g_folder}, "/dev/null") == 0;
    });
  });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  g_facade = nullptr;
  vcstore::close_site_connections();
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  if (!ok) return 1;
  std::printf("%ld entries (%zu response bytes)\n", dirents, text.size());
  for (const char* side : {"listing", "ls -l"}) {
    std::vector<double> ms;
    for (double s : r.values(side)) ms.push_back(s * 1000);
    std::printf("%-8s %s ms\n", side, bench::describe(bench::spread_of(ms), "%.1f").c_str());
  }
  std::printf("listing / ls -l round by round: %s (target: at most 3)\n",
              bench::describe(r.ratio("listing", "ls -l")).c_str());
  return 0;
}
