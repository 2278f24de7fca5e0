// Speed of the view-state digest of a generated copy area of 50,000 loaded objects (folders of files under
// one repository root), in interleaved rounds against `find <root> -printf '%P\n' | LC_ALL=C sort |
// sha256sum` on the same tree. Each round of ours gathers the state anew (a fresh WebViewStateDigest) and
// computes the digest. The figure is the median over the rounds of our time over theirs (target: 10 or
// less), with its spread and the load average before and after.
// Options: --rounds=N (7), --folders=N (200), --files=N (249 a folder).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/web_view_state_digest.h"
#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"

namespace {

std::string fixture(long folders, long files) {
  std::string xml = R"(<site realm="BENCH" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="pw-alice" group="dev"/>
  <vob tag="\proj" kind="plain" owner="alice" group="dev" mode="0775" public="true">
)";
  for (long d = 0; d < folders; ++d) {
    const std::string folder = "dir" + std::to_string(d);
    xml += "    <element path=\"" + folder + "\" kind=\"directory\"/>\n";
    for (long f = 0; f < files; ++f)
      xml += "    <element path=\"" + folder + "/file" + std::to_string(f) + ".c\" kind=\"file\"/>\n";
  }
  xml += R"(  </vob>
  <view tag="v" owner="alice" kind="web">
    <load scope="proj"/>
  </view>
</site>
)";
  return xml;
}

// Seconds of one run, or -1 when it fails.
double seconds(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// The digest, with the count line sent to /dev/null rather than among the figures.
bool digest_once(const SUM_View& view, std::string& hex) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, STDOUT_FILENO);
  close(null);
  bool ok = true;
  try {
    WebViewStateDigest digest(view);
    Sha256::Digest d;
    digest.compute(d);
    hex = d.to_hex();
  } catch (const WebViewStateDigest::Exception& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    ok = false;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "view_state_digest_bench",
                   "the view-state digest of a generated copy area against find | sort | sha256sum");
  const long folders = args.number("folders", 200, 1, 100000, "folders of the copy area");
  const long files = args.number("files", 249, 1, 100000, "files a folder");
  const long rounds = args.number("rounds", 7, 1, 1000, "rounds");
  args.done();
  const std::string dir = bench::make_scratch_dir("view_state_digest_bench_");
  if (dir.empty()) return 1;
  const std::string home = dir + "/home";
  std::printf("building a copy area of %ld objects...\n", 1 + folders * (files + 1));
  std::fflush(stdout);
  try {
    vcstore::build_site(vcstore::read_site_fixture_text(fixture(folders, files)), home, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not build the site: %s\n", e.what());
    return 1;
  }
  vcstore::close_site_connections();
  vcstore::set_home(home);
  const std::string root = home + "/views/v";
  SUM_View view;
  if (SUM_View::construct_from_tag("v", view) != 0) return 1;
  std::string first;
  std::string text;
  if (!digest_once(view, first)) return 1;
  WebViewStateDigest(view).frozen_objects_text(text);
  long lines = 0;
  for (char c : text) lines += c == '\n';
  std::printf("objects in the frozen-objects text: %ld\n", lines);

  const std::string find = "find '" + root + "' -printf '%P\\n' | LC_ALL=C sort | sha256sum > /dev/null";
  bench::Rounds r;
  r.add("digest", [&] {
    return seconds([&] {
      std::string hex;
      return digest_once(view, hex) && hex == first;
    });
  });
  r.add("find|sort|sha256sum", [&] { return seconds([&] { return std::system(find.c_str()) == 0; }); });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(static_cast<int>(rounds));
  std::printf("after: %s\n", bench::machine_load().c_str());
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
  bench::remove_scratch_dir(dir);
  if (!ok) return 1;
  for (const char* side : {"digest", "find|sort|sha256sum"})
    std::printf("%-20s %s s\n", side, bench::describe(r.spread(side), "%.3f").c_str());
  std::printf("our time over theirs round by round (target: 10 or less):\n");
  std::printf("  digest / find|sort|sha256sum %s\n",
              bench::describe(r.ratio("digest", "find|sort|sha256sum")).c_str());
  return 0;
}
