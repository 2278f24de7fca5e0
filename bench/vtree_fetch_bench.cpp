// Speed of the version-tree fetch's response generator over a branch of 50,000 versions, in interleaved
// rounds against `git log --format='%H %P %an %at'` over a history of as many commits (made with
// `git fast-import`): both list every object of a long line of history with its parent, author and time.
// Ours runs in process on a site built from a fixture, writing the parts to a null stream; two walks are
// timed: the descendants of the element (FetchDescendants: every version with its walk down the branch) and
// the branch held whole (FetchRefreshTree: the branch, then each version). Each figure is the median over
// the rounds of ours over git's time, with its spread, and the load average before and after.
// Options: --rounds=N (7), --versions=N (50000).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/element_descendants_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_any.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/refresh_tree_subset.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/response_stream_generator.h"
#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

std::string g_dir;

// Counts the bytes it is given and keeps none.
class NullBuffer : public std::streambuf {
 public:
  size_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    return n;
  }
  int overflow(int c) override {
    ++bytes;
    return c == traits_type::eof() ? 0 : c;
  }
};

bool build_site(long versions) {
  const std::string fixture = R"(<site realm="BENCH" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="bench-alice" group="dev"/>
  <vob tag="\bench" kind="plain" owner="alice" group="dev">
    <element path="l.c" kind="file">
      <version count=")" + std::to_string(versions) +
                              R"("><contents>x
</contents></version>
    </element>
  </vob>
</site>
)";
  try {
    vcstore::build_site(vcstore::read_site_fixture_text(fixture), g_dir + "/home", false);
    vcstore::close_site_connections();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "site: %s\n", e.what());
    return false;
  }
  return setenv("VCSTORE_HOME", (g_dir + "/home").c_str(), 1) == 0;
}

int run(const std::vector<std::string>& args, const std::string& folder, const std::string& input,
        const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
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

// A repository of one branch of `commits` commits, each changing nothing but its message.
bool build_git(long commits, const std::string& repo) {
  const std::string stream = g_dir + "/history.fi";
  {
    std::ofstream out(stream, std::ios::binary);
    out << "blob\nmark :1\ndata 2\nx\n";
    for (long i = 0; i < commits; ++i) {
      const std::string message = "version " + std::to_string(i);
      const std::string when = std::to_string(1700000000L + i) + " +0000";
      out << "commit refs/heads/main\nmark :" << i + 2 << "\nauthor alice <alice@example.net> " << when
          << "\ncommitter alice <alice@example.net> " << when << "\ndata " << message.size() << "\n"
          << message << "\n";
      if (i > 0) out << "from :" << i + 1 << "\n";
      out << "M 100644 :1 l.c\n\n";
    }
    if (!out) return false;
  }
  return run({"git", "init", "-q", repo}, g_dir, "", "/dev/null") == 0 &&
         run({"git", "fast-import", "--quiet"}, repo, stream, "/dev/null") == 0;
}

double seconds(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// One fetch of the element's tree through the generator, every part written to a null stream; false when
// the walk fails or writes fewer parts than the branch has versions.
bool generate(const SUM_Element& element, bool descendants, long versions) {
  NullBuffer sink;
  std::ostream out(&sink);
  WCM_MemPool pool;
  WCM_Status status;
  SUM_Branch main;
  if (element.main_branch(main) != 0) return false;
  {
    WQW_RpcResponse response(&pool, &status, out, nullptr);
    ElementDescendantsSubset tree(element, status);
    RefreshTreeSubset branch({main}, {}, status);
    TreeSubset& subset = descendants ? static_cast<TreeSubset&>(tree) : static_cast<TreeSubset&>(branch);
    const std::set<vob_dbid_t> boundaries;
    ResponseStreamGenerator generator(element, SUM_View(), subset, boundaries, NodeFilterAny::instance(),
                                      response, status);
    generator.generate();
    if (!status.is_ok()) {
      std::fprintf(stderr, "generator: status %d\n", status.status());
      return false;
    }
  }
  // Each version's part is well over 150 bytes.
  return sink.bytes > static_cast<size_t>(versions) * 150;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "vtree_fetch_bench",
                   "the version-tree fetch of a branch in process against git log over as many commits");
  const long versions = args.number("versions", 50000, 1, 10000000, "versions of the branch");
  const long rounds = args.number("rounds", 7, 1, 1000, "rounds");
  args.done();
  g_dir = bench::make_scratch_dir("vtree_bench_");
  if (g_dir.empty()) return 1;
  const std::string repo = g_dir + "/git";
  if (!build_site(versions) || !build_git(versions, repo)) {
    std::fprintf(stderr, "could not make the data in %s\n", g_dir.c_str());
    return 1;
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  if (vob_resolve_vob_obj("\\bench\\l.c", 0, 0, &vob, &dbid) != 0) {
    std::fprintf(stderr, "no element\n");
    return 1;
  }
  const SUM_Element element(vob, dbid);
  bench::Rounds r;
  r.add("descendants", [&] { return seconds([&] { return generate(element, true, versions); }); });
  r.add("branch", [&] { return seconds([&] { return generate(element, false, versions); }); });
  r.add("git log", [&] {
    return seconds([&] {
      return run({"git", "log", "--format=%H %P %an %at", "main"}, repo, "", "/dev/null") == 0;
    });
  });
  std::printf("before: %s\n", bench::machine_load().c_str());
  // The children git runs in would otherwise write out this process's unflushed lines again.
  std::fflush(stdout);
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  vcstore::close_site_connections();
  if (!bench::remove_scratch_dir(g_dir)) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  if (!ok) return 1;
  for (const char* side : {"descendants", "branch", "git log"})
    std::printf("%-12s %s s\n", side, bench::describe(r.spread(side), "%.3f").c_str());
  std::printf("%ld versions, ours over git log round by round:\n", versions);
  std::printf("  descendants / git log  %s\n", bench::describe(r.ratio("descendants", "git log")).c_str());
  std::printf("  branch / git log       %s\n", bench::describe(r.ratio("branch", "git log")).c_str());
  return 0;
}
