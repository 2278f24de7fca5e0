// The change paths that span the repositories, a copy area and the disk, each cut off by kill -9 at moments
// drawn from its own changes, twenty times, through the real program over a copy of the sample site: after
// every restart the site is whole (kill_loop_test_support.h) and the operation either happened or did not.
// Each loop of twenty runs as two tests of ten kills over sites of their own: a start of the program under
// the sanitizers takes seconds on a loaded machine, and no test runs long beside the rest of the suite.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/vob/content/content_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wqrpc_test::KillLoop;
using wqrpc_test::KillLoopOptions;
using wqrpc_test::KillLoopServer;
using wqrpc_test::on_site_home;

namespace fs = std::filesystem;

constexpr int kParts = 2;
constexpr int kKillsPerPart = 10;

// A copy of the sample site with the change-request sample beside it and a temporary folder of its own; the
// parameter is the part of the loop.
class KillLoopSite : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { wqrpc_test::copy_zr_sample(zr_home()); }

  std::string zr_home() const { return site_.home() + "/zrstore"; }
  std::vector<std::string> environment() const {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path()});
  }
  std::string view_root(const std::string& tag) const { return site_.home() + "/views/" + tag; }
  std::string view_uuid(const char* tag) const {
    std::string uuid;
    on_site_home(site_.home(), [&] { uuid = wqrpc_test::site_view_uuid(tag); });
    return uuid;
  }

  // The checks every loop shares, with the site as the restarted server finds it; `view` is the one the
  // operation changes.
  void check_site(const char* view) {
    EXPECT_EQ(wqrpc_test::database_problems({site_.home()}), std::vector<std::string>{});
    on_site_home(site_.home(), [&] {
      EXPECT_EQ(wqrpc_test::copy_area_problems({view}), std::vector<std::string>{});
      EXPECT_EQ(wqrpc_test::leftover_problems(site_.home(), tmp_.path()), std::vector<std::string>{});
    });
  }

  // The loaded names recorded in the view's copy area.
  std::set<std::string> recorded(const std::string& tag) {
    std::set<std::string> names;
    on_site_home(site_.home(), [&] {
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(view_root(tag).c_str(), 0, &area), 0);
      {
        std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
        vcstore::SqliteStmt q(vcstore::ws_area_db(area).handle(), "SELECT path FROM loaded");
        while (q.step()) names.insert(q.utf8(0));
      }
      ws_free_handle(area);
    });
    return names;
  }

  wqrpc_test::SampleSite site_;
  wqrpc_test::TempDir tmp_{"kill_loop_tmp"};
};

// A move of a loaded file of the integration view, back and forth. Whatever moment the server ends at, the
// repository, the copy area's record and the disk hold the file under one and the same name.
TEST_P(KillLoopSite, AMoveEndsWithTheRepositoryTheRecordAndTheDiskAgreeing) {
  const char* const tag = "Sample_Integration";
  const std::string uuid = view_uuid(tag);
  const std::string names[] = {"hello.c", "hi.c"};
  // Where the repository holds the file; "" when it holds it under neither name or both.
  auto repository_name = [&] {
    std::string found;
    int count = 0;
    on_site_home(site_.home(), [&] {
      const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
      for (const std::string& name : names)
        if (vcstore::element_by_path(vob, "src/" + name) != 0) {
          found = name;
          ++count;
        }
    });
    return count == 1 ? found : std::string();
  };
  KillLoop loop(KillLoopOptions{"cmd_mv", kKillsPerPart, "admin", environment(), GetParam()});
  loop.run(
      [&](KillLoopServer& client, int) {
        const std::string from = repository_name();
        const std::string to = from == names[0] ? names[1] : names[0];
        std::string response;
        return client.ask("WQW_WQase::mv_rpc",
                          "ViewUuid=" + uuid + "\nComment=\nSrcScope=sample/src/" + from +
                              "\nDstScope=sample/src/" + to + "\n",
                          response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_site(tag);
        const std::string name = repository_name();
        ASSERT_NE(name, "") << "the repository holds the file under one name";
        const std::set<std::string> loaded = recorded(tag);
        for (const std::string& other : names) {
          const std::string path = "sample/src/" + other;
          EXPECT_EQ(loaded.count(path) == 1, other == name) << path;
          struct stat st;
          EXPECT_EQ(::lstat((view_root(tag) + "/" + path).c_str(), &st) == 0, other == name) << path;
        }
      });
}

// A file made an element of bob's view with NoCheckout=1, a new name each round: the element is either
// absent everywhere or checked in as version 1 with the uploaded bytes, not checked out, and recorded in the
// copy area; never version 0 alone, never left checked out.
TEST_P(KillLoopSite, AMadeElementIsCheckedInWholeOrAbsent) {
  const char* const tag = "bob_base";
  const std::string uuid = view_uuid(tag);
  auto name_of = [](int round) { return "src/made_" + std::to_string(round) + ".c"; };
  auto bytes_of = [](int round) { return "int made_" + std::to_string(round) + "(void) { return 1; }\n"; };
  int rounds = 0;
  KillLoop loop(KillLoopOptions{"cmd_utl_mkelem", kKillsPerPart, "bob", environment(), GetParam()});
  loop.run(
      [&](KillLoopServer& client, int round) {
        rounds = round + 1;
        auto part = [](const std::string& name, const std::string& value) {
          return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        const std::string rpcargs =
            "ViewUuid=" + uuid +
            "\nComment=made\nActivity=\nNoCheckout=1\nCiParent=0\nFileEltype=\nScope=sample/" +
            name_of(round) + "\nIsDir=0\n";
        const std::string body =
            part("rpc", "WQW_WQase::mkelem_rpc") + part("rpcargs", rpcargs) +
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\nContent-Type: "
            "application/octet-stream\r\n\r\n" +
            bytes_of(round) + "\r\n--B--\r\n";
        const wqrpc_test::Variables variables{{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                              {"CONTENT_LENGTH", std::to_string(body.size())}};
        std::string response;
        return client.post(variables, wqrpc_test::pieces(body, 4096), response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_site(tag);
        // Every round's element, read in one opening of the site.
        std::vector<bool> made(rounds, false);
        on_site_home(site_.home(), [&] {
          const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
          for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(name_of(round));
            const long long element = vcstore::element_by_path(vob, name_of(round));
            if (element == 0) continue;
            made[round] = true;
            EXPECT_TRUE(vcstore::checkouts_of(vob, element).empty()) << "left checked out";
            const long long latest = vcstore::latest_version(vob, vcstore::main_branch(vob, element));
            EXPECT_EQ(vcstore::version_id(vob, latest), "/trunk/1") << "not checked in";
            EXPECT_EQ(vcstore::read_content(vob.storage, vcstore::version_row(vob, latest).content),
                      bytes_of(round));
          }
        });
        const std::set<std::string> loaded = recorded(tag);
        for (int round = 0; round < rounds; ++round)
          EXPECT_EQ(loaded.count("sample/" + name_of(round)) == 1, made[round]) << name_of(round);
      });
}

// A Full baseline of the integration stream, after a new version of README each round: a made baseline is
// labelled, and no temporary view stays, in the registry or on the disk.
TEST_P(KillLoopSite, AMadeBaselineIsLabelledAndNoTemporaryViewStays) {
  auto stream_baselines = [&] {
    std::vector<std::pair<std::string, int>> out;  // name, labelling state
    on_site_home(site_.home(), [&] {
      using namespace vcstore;
      const VobRecord pvob = wqrpc_test::site_vob("\\samplepvob");
      // Opening the repository takes away what a killed process left half made, as the next server's
      // first use of it would, before the baselines are read.
      ensure_oxa(pvob);
      const long long stream = find_oxa(pvob, kOxaStream, "Sample_Integration");
      SqliteStmt q(vob_meta_db(pvob.storage).handle(), "SELECT dbid FROM baseline WHERE stream = ?1");
      q.bind(1, stream);
      std::vector<long long> ids;
      while (q.step()) ids.push_back(q.int64(0));
      for (long long b : ids) out.push_back({oxa_row(pvob, b).name, labeling_status(pvob, b)});
    });
    return out;
  };
  const std::string temporary_prefix = "Sample.Sample_Integration.";
  // The sample's own baselines stay as the fixture made them.
  const auto sample_baselines = stream_baselines();
  KillLoop loop(KillLoopOptions{"sumcmd_mkview", kKillsPerPart, "admin", environment(), GetParam()});
  loop.run(
      [&](KillLoopServer& client, int round) {
        on_site_home(site_.home(), [&] {
          using namespace vcstore;
          const VobRecord sample = wqrpc_test::site_vob("\\sample");
          const long long branch = main_branch(sample, element_by_path(sample, "README"));
          const VersionRow latest = version_row(sample, latest_version(sample, branch));
          add_version(sample, branch, latest.content, latest.size, {}, site_now());
        });
        std::string response;
        return client.ask("WQW_WQase::make_baseline_rpc",
                          "StreamSelector=stream:Sample_Integration@\\samplepvob\nBasename=kill" +
                              std::to_string(round) +
                              "\nDescription=\nBaselineKind=Full\nRecommendBaseline=0\n",
                          response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_site("Sample_Integration");
        for (const auto& baseline : stream_baselines()) {
          if (std::find(sample_baselines.begin(), sample_baselines.end(), baseline) ==
              sample_baselines.end()) {
            EXPECT_NE(baseline.second, vcstore::kLabelNone) << baseline.first << " is not labelled";
          }
        }
        on_site_home(site_.home(), [&] {
          vcstore::SqliteStmt q(vcstore::site_db().handle(),
                                "SELECT tag FROM view WHERE substr(tag, 1, ?2) = ?1");
          q.bind_utf8(1, temporary_prefix).bind(2, static_cast<long long>(temporary_prefix.size()));
          while (q.step()) ADD_FAILURE() << "temporary view registered: " << q.utf8(0);
        });
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(site_.home(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
          if (it->path().filename().string().rfind(temporary_prefix, 0) == 0)
            ADD_FAILURE() << "temporary view's storage left: " << it->path();
        }
      });
}

INSTANTIATE_TEST_SUITE_P(Parts, KillLoopSite, ::testing::Range(0, kParts));

}  // namespace
