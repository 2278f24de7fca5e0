// The change paths that span the repositories, a copy area and the disk, each cut off by kill -9 at moments
// drawn from its own changes, twenty times, through the real program over a copy of the sample site: after
// every restart the site is whole (kill_loop_test_support.h) and the operation either happened or did not.
// Each loop of twenty runs as two tests of ten kills over sites of their own: a start of the program under
// the sanitizers takes seconds on a loaded machine, and no test runs long beside the rest of the suite.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_namespace.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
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
// The loops over files a checkout or an uncheckout rewrites: the window that matters lies between two
// counted changes (the repository's and the copy area's), so half the rounds of a part kill at a random
// moment of the call.
constexpr int kCountedKillsOfFiles = 6;
// Rounds of a part of the other loops killed at a random moment of the call, after the counted ones.
constexpr int kRandomKillsPerPart = 3;
constexpr int kRandomKillsOfFiles = 6;

// Whether a request with an uploaded file (a multipart form: the request, its arguments, the file's bytes)
// reaches the server and succeeds.
bool posted_with_upload(KillLoopServer& client, const char* rpc, const std::string& rpcargs,
                        const std::string& bytes) {
  auto part = [](const std::string& name, const std::string& value) {
    return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  const std::string body = part("rpc", rpc) + part("rpcargs", rpcargs) +
                           "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           bytes + "\r\n--B--\r\n";
  const wqrpc_test::Variables variables{{"REQUEST_METHOD", "POST"},
                                        {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                        {"CONTENT_LENGTH", std::to_string(body.size())}};
  std::string response;
  return client.post(variables, wqrpc_test::pieces(body, 4096), response) &&
         wqrpc_test::status_code(response) == 0;
}

// The commit a client sends once it has applied all that a synchronisation fetch's response sends.
std::string commit_of_fetch(const std::vector<wqweb_test::ResponsePart>& parts, const std::string& uuid) {
  std::string session = "0", dir, committed_dir = "(none)", items;
  for (const wqweb_test::ResponsePart& p : parts) {
    const std::string id = p.header("Content-ID");
    if (id == "SyncFetchBegin") {
      session = p.header("SessionId");
    } else if (id == "SyncDirContext") {
      dir = p.header("Pname");
    } else if (id == "SyncElemInfo") {
      if (dir != committed_dir) {
        items += "Dir\nPname=" + dir + "\nDirEnd\n";
        committed_dir = dir;
      }
      items += "Item\nLeaf=" + p.header("Leaf") + "\nNextVerOid=" + p.header("NextVerOid") + "\n";
      if (p.header("ShortRec") != "1") {
        const bool slink = p.header("NextVerFtype") == "Slink";
        items += "Dfh=" + p.header("NextVerDfh") + "\nNextVerIsSlink=" + (slink ? "1" : "0") + "\n";
        if (slink)
          items += "SlinkTgtDfh=" + p.header("NextVerSlinkTgtDfh") +
                   "\nSlinkTgtLeaf=" + p.header("NextVerSlinkTgtLeaf") + "\n";
      }
      items += "ItemEnd\n";
    }
  }
  return "CommitReqBegin\nViewUuid=" + uuid + "\nSessionTimestamp=0\nSessionId=" + session + "\n" + items +
         "SyncCompletedBegin\nWasFullSync=1\nCompletedOK=1\nSyncCompletedEnd\nCommitReqEnd\n";
}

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
  // operation changes, whose names follow the repository's unless `names_lag` (a web view's names follow
  // them once its client committed what it applied).
  void check_site(const char* view, bool names_lag = false) {
    EXPECT_EQ(wqrpc_test::database_problems({site_.home()}), std::vector<std::string>{});
    on_site_home(site_.home(), [&] {
      EXPECT_EQ(wqrpc_test::copy_area_problems(names_lag ? std::vector<std::string>{}
                                                         : std::vector<std::string>{view}),
                std::vector<std::string>{});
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

// Files of bob's view that a checkout or an uncheckout rewrites after the repository changed, loaded once
// before a loop, and what the view's copy area must hold for them after any kill.
class KillLoopFiles : public KillLoopSite {
 protected:
  static constexpr int kFiles = 8;
  static constexpr const char* kView = "bob_base";

  static std::string element_name(int i) { return "src/kill_" + std::to_string(i) + ".txt"; }
  std::string scope(int i) const { return "sample/" + element_name(i); }
  std::string path(int i) const { return view_root(kView) + "/" + scope(i); }

  // Makes the elements (version 1 each) and loads them into bob's copy area.
  void make_files() {
    on_site_home(
        site_.home(),
        [&] {
          using namespace vcstore;
          const VobRecord vob = wqrpc_test::site_vob("\\sample");
          const long long src = element_by_path(vob, "src");
          for (int i = 0; i < kFiles; ++i) {
            const long long e = make_element(vob, src, "kill_" + std::to_string(i) + ".txt",
                                             kMtypeFileElement, "bob", "developers", 0664);
            add_text_version(vob, main_branch(vob, e), "version 1 of " + element_name(i) + "\n");
          }
          load_copy_area(view_root(kView));
        },
        "bob");
  }

  // The view's checkout of each file's element: its predecessor's dbid, 0 for none.
  std::vector<long long> checkout_preds(const vcstore::VobRecord& vob, const std::string& uuid) {
    std::vector<long long> preds;
    for (int i = 0; i < kFiles; ++i) {
      long long pred = 0;
      for (const vcstore::CheckoutRow& c :
           vcstore::checkouts_of(vob, vcstore::element_by_path(vob, element_name(i))))
        if (c.view_uuid == uuid) pred = c.pred;
      preds.push_back(pred);
    }
    return preds;
  }

  static std::string text_of(const vcstore::VobRecord& vob, long long version) {
    const std::string hash = vcstore::version_row(vob, version).content;
    return hash.empty() ? std::string() : vcstore::read_content(vob.storage, hash);
  }

  // Each file holds the text of what its element is in the view: a checkout's file the text it started
  // from or, when `edits` names one, the user's edit of it; any other file, unless the web view handed its
  // copy to the client and removed it, the text of the version the copy area records as loaded, read-only.
  void check_files(const std::vector<std::string>& edits, bool names_lag = false) {
    check_site(kView, names_lag);
    const std::string uuid = view_uuid(kView);
    on_site_home(site_.home(), [&] {
      const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
      const std::vector<long long> preds = checkout_preds(vob, uuid);
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(view_root(kView).c_str(), 0, &area), 0);
      std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> held(area, ws_free_handle);
      for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(scope(i));
        struct stat st;
        const bool on_disk = ::lstat(path(i).c_str(), &st) == 0;
        if (!on_disk && preds[i] == 0) continue;
        ASSERT_TRUE(on_disk) << "no file";
        std::string expected;
        if (preds[i] != 0) {
          expected = !edits.empty() && !edits[i].empty() ? edits[i] : text_of(vob, preds[i]);
        } else {
          EXPECT_EQ(st.st_mode & 0777, 0444u);
          vcstore::SqliteStmt q(vcstore::ws_area_db(area).handle(),
                                "SELECT version_oid FROM loaded WHERE path = ?1");
          q.bind_utf8(1, scope(i));
          ASSERT_TRUE(q.step()) << "not recorded";
          expected = text_of(vob, vcstore::dbid_of_oid(vob, q.utf8(0)));
        }
        EXPECT_EQ(read_text(path(i)), expected);
      }
    });
  }

  static std::string read_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// bob checks out every file at the branch's latest version, made behind the view's back each round, while
// the copy area holds an older one. Whatever moment the server ends at, each file checked out holds the text
// its checkout started from, never the older one, none or an empty one; each file not checked out holds its
// loaded text.
TEST_P(KillLoopFiles, ACheckoutsFileHoldsTheTextItStartedFrom) {
  make_files();
  const std::string uuid = view_uuid(kView);
  KillLoopOptions options{"cmd_checkout", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        on_site_home(
            site_.home(),
            [&] {
              using namespace vcstore;
              const VobRecord vob = wqrpc_test::site_vob("\\sample");
              const std::vector<long long> preds = checkout_preds(vob, uuid);
              for (int i = 0; i < kFiles; ++i) {
                if (preds[i] != 0) {
                  cmd_checkin_args_t un{};
                  un.kind = CMD_UNCHECKOUT_KIND;
                  const std::string file = path(i);
                  un.path = file.c_str();
                  ASSERT_EQ(cmd_uncheckout(&un), 0);
                }
                const long long e = element_by_path(vob, element_name(i));
                add_text_version(vob, main_branch(vob, e),
                                 "round " + std::to_string(round) + " of " + element_name(i) + "\n");
              }
            },
            "bob");
        std::string args =
            "ViewUuid=" + uuid +
            "\nNonlatestOption=3\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0"
            "\nCheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
            std::to_string(kFiles) + "\n";
        for (int i = 0; i < kFiles; ++i)
          args +=
              "BeginItem=\nScope=" + scope(i) + "\nCurVerId=\nIsHijacked=0\nComment=\nActivity=\nEndItem=\n";
        std::string response;
        return client.ask("WQW_WQase::checkout_rpc", args, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) { check_files({}); });
}

// bob cancels his checkouts of every file after editing each. Whatever moment the server ends at, each file
// still checked out holds bob's edit, and each file no longer checked out its loaded text.
TEST_P(KillLoopFiles, AnUncheckoutLeavesTheEditOrTheLoadedText) {
  make_files();
  const std::string uuid = view_uuid(kView);
  std::vector<std::string> edits(kFiles);
  KillLoopOptions options{"cmd_uncheckout", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        on_site_home(
            site_.home(),
            [&] {
              const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
              const std::vector<long long> preds = checkout_preds(vob, uuid);
              for (int i = 0; i < kFiles; ++i) {
                if (preds[i] == 0) {
                  ASSERT_EQ(vcstore::checkout_path(path(i)), 0);
                }
                edits[i] = "round " + std::to_string(round) + " edit of " + element_name(i) + "\n";
                std::ofstream(path(i), std::ios::trunc | std::ios::binary) << edits[i];
              }
            },
            "bob");
        std::string args = "ViewUuid=" + uuid + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                           std::to_string(kFiles) + "\n";
        for (int i = 0; i < kFiles; ++i) args += "BeginItem\nScope=" + scope(i) + "\nCurVerId=\nEndItem\n";
        std::string response;
        return client.ask("WQW_WQase::uncheckout_rpc", args, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) { check_files(edits); });
}

// bob's client synchronises his web view's copy with the repository, where every file has a new version each
// round and a file made in the round before goes: it fetches what changed, then commits what it applied,
// which loads the new versions into the view's copy area and unloads the name gone. Whatever moment the
// server ends the commit at, each file holds the version its record names, and a name the record no longer
// holds is gone from the disk.
TEST_P(KillLoopFiles, ASyncCommitLeavesEachFileAtTheVersionItsRecordNames) {
  make_files();
  const std::string uuid = view_uuid(kView);
  auto made_name = [](int round) { return "src/synced_" + std::to_string(round) + ".txt"; };
  int rounds = 0;
  std::string commit;
  // New versions of the files, a file made and the one of the round before gone, then the client's fetch:
  // the commit of what it applies.
  auto change_and_fetch = [&](KillLoopServer& client, int round) {
    on_site_home(
        site_.home(),
        [&] {
          using namespace vcstore;
          const VobRecord vob = wqrpc_test::site_vob("\\sample");
          for (int i = 0; i < kFiles; ++i)
            add_text_version(vob, main_branch(vob, element_by_path(vob, element_name(i))),
                             "synced round " + std::to_string(round) + " of " + element_name(i) + "\n");
          const long long src = element_by_path(vob, "src");
          const long long e = make_element(vob, src, made_name(round).substr(4), kMtypeFileElement, "bob",
                                           "developers", 0664);
          add_text_version(vob, main_branch(vob, e), "made in round " + std::to_string(round) + "\n");
          if (round > 0)
            if (const long long gone = element_by_path(vob, made_name(round - 1))) orphan_element(vob, gone);
        },
        "bob");
    std::string response;
    ASSERT_TRUE(client.ask("WQW_WQase::ws_sync_fetch_rpc",
                           "SyncReqBegin\nViewUuid=" + uuid +
                               "\nMode=SyncFromVob\nPreview=0\nAutoLoadRuleGen=0\nDeferLoad=0\n"
                               "AbortInprogressSync=0\nScopeCnt=0\nScopeVerIdsCnt=0\nSyncReqEnd\n",
                           response))
        << response;
    commit = commit_of_fetch(wqweb_test::response_parts(response), uuid);
  };
  KillLoopOptions options{"view_ws_load_one_object", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        rounds = round + 1;
        if (round == 0) change_and_fetch(client, round);
        std::string response;
        return client.ask("WQW_WQase::ws_sync_commit_rpc", commit, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer& client, int round) {
        check_files({}, true);
        const std::set<std::string> loaded = recorded(kView);
        for (int made = 0; made < rounds; ++made) {
          const std::string scope = "sample/" + made_name(made);
          struct stat st;
          if (loaded.count(scope) == 0) {
            EXPECT_NE(::lstat((view_root(kView) + "/" + scope).c_str(), &st), 0) << scope << " is left";
          }
        }
        change_and_fetch(client, round);
      });
}

// bob saves a merge into his checkout of a file, the merged text uploaded by his client in blocks: a large
// text each round, the merge from the version the checkout started from (which leaves the uploaded text
// as it is) with its arrow. Whatever moment the server ends at, the file holds the text it held before
// the round or the whole upload, never a part of it.
TEST_P(KillLoopFiles, AMergeSaveLeavesTheCheckoutWithItsOldTextOrTheWholeUpload) {
  make_files();
  on_site_home(
      site_.home(), [&] { ASSERT_EQ(vcstore::checkout_path(path(0)), 0); }, "bob");
  std::set<std::string> texts{read_text(path(0))};
  const std::string uuid = view_uuid(kView);
  KillLoopOptions options{"fileutl_cp", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        std::string upload;
        for (int line = 0; upload.size() < 160000; ++line)
          upload += "round " + std::to_string(round) + ", line " + std::to_string(line) + " of the merge\n";
        texts.insert(upload);
        const std::string rpcargs = "ViewUuid=" + uuid + "\nToVersion=" + scope(0) +
                                    "\nFromVersion=" + scope(0) +
                                    "^^/trunk/1\nBaseVersion=\nNoData=0\nNoArrow=0\nComment=merged\n"
                                    "TrivialMerge=0\n";
        return posted_with_upload(client, "WQW_WQase::merge_rpc", rpcargs, upload);
      },
      [&](KillLoopServer&, int) {
        std::vector<std::string> held(kFiles);
        held[0] = read_text(path(0));
        EXPECT_EQ(texts.count(held[0]), 1u) << "the checkout holds a text never given";
        check_files(held);
      });
}

INSTANTIATE_TEST_SUITE_P(Parts, KillLoopFiles, ::testing::Range(0, kParts));

// Names of bob's view that a link made or a name removed adds or takes away, one a round: after any kill the
// repository, the copy area's record and the disk hold each name, or none of them does.
class KillLoopNames : public KillLoopSite {
 protected:
  static constexpr const char* kView = "bob_base";

  std::string args(const std::string& rest) const {
    return "ViewUuid=" + view_uuid(kView) + "\nComment=\n" + rest;
  }

  // Each name (below the repository's root) is in the repository, the record and on the disk (a link as a
  // link), or in none of them.
  void check_names(const std::vector<std::string>& names, bool links) {
    check_site(kView);
    std::vector<bool> in_repository;
    on_site_home(site_.home(), [&] {
      const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
      for (const std::string& name : names) in_repository.push_back(vcstore::element_by_path(vob, name) != 0);
    });
    const std::set<std::string> loaded = recorded(kView);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string scope = "sample/" + names[i];
      SCOPED_TRACE(scope);
      EXPECT_EQ(loaded.count(scope) == 1, in_repository[i]) << "the record and the repository differ";
      struct stat st;
      const bool on_disk = ::lstat((view_root(kView) + "/" + scope).c_str(), &st) == 0;
      EXPECT_EQ(on_disk, in_repository[i]) << "the disk and the repository differ";
      if (on_disk) {
        EXPECT_EQ(S_ISLNK(st.st_mode), links);
      }
    }
  }
};

// A link made each round to a file of the same folder.
TEST_P(KillLoopNames, ALinkIsInTheRepositoryTheRecordAndOnTheDiskOrNowhere) {
  std::vector<std::string> names;
  KillLoop loop(
      KillLoopOptions{"cmd_ln", kKillsPerPart, "admin", environment(), GetParam(), kRandomKillsPerPart});
  loop.run(
      [&](KillLoopServer& client, int round) {
        names.push_back("src/link_" + std::to_string(round));
        std::string response;
        return client.ask(
                   "WQW_WQase::ln_rpc",
                   args("IsSlink=1\nSrcScope=sample/src/hello.c\nLinkScope=sample/" + names.back() + "\n"),
                   response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) { check_names(names, true); });
}

// A file loaded into the view before each round, its name removed in the round.
TEST_P(KillLoopNames, ARemovedNameIsGoneFromTheRepositoryTheRecordAndTheDiskOrStaysInAll) {
  std::vector<std::string> names;
  KillLoop loop(
      KillLoopOptions{"cmd_rmname", kKillsPerPart, "admin", environment(), GetParam(), kRandomKillsPerPart});
  loop.run(
      [&](KillLoopServer& client, int round) {
        const std::string leaf = "gone_" + std::to_string(round) + ".txt";
        names.push_back("src/" + leaf);
        on_site_home(site_.home(), [&] {
          using namespace vcstore;
          const VobRecord vob = wqrpc_test::site_vob("\\sample");
          const long long e = make_element(vob, element_by_path(vob, "src"), leaf, kMtypeFileElement, "bob",
                                           "developers", 0664);
          add_text_version(vob, main_branch(vob, e), "text of " + names.back() + "\n");
          load_copy_area(view_root(kView));
        });
        std::string response;
        return client.ask("WQW_WQase::rmname_rpc", args("NumScopes=1\nScope=sample/" + names.back() + "\n"),
                          response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) { check_names(names, false); });
}

INSTANTIATE_TEST_SUITE_P(Parts, KillLoopNames, ::testing::Range(0, kParts));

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
  KillLoop loop(
      KillLoopOptions{"cmd_mv", kKillsPerPart, "admin", environment(), GetParam(), kRandomKillsPerPart});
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
        const std::string rpcargs =
            "ViewUuid=" + uuid +
            "\nComment=made\nActivity=\nNoCheckout=1\nCiParent=0\nFileEltype=\nScope=sample/" +
            name_of(round) + "\nIsDir=0\n";
        return posted_with_upload(client, "WQW_WQase::mkelem_rpc", rpcargs, bytes_of(round));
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
