// The change paths that span the repositories, a copy area and the disk, each cut off by kill -9 at moments
// drawn from its own changes, some twenty times, through the real program over a copy of the sample site:
// after every restart the site is whole (kill_loop_test_support.h) and the operation either happened or did
// not. Each loop runs as two tests over sites of their own (most of ten kills; a deliver's or rebase's, whose
// rounds are two requests and their set-up, of eight): a start of the program under the sanitizers takes
// seconds on a loaded machine, and no test runs long beside the rest of the suite.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The whole text of a file.
std::string read_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
      items += wqweb_test::sync_commit_item(p, p.header("ShortRec") != "1");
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

  // bob checks out each file of the view not checked out yet and writes into each its edit of the round
  // ("round <round><what><element>"), kept in `edits`.
  void edit_every_file(const std::string& uuid, int round, const char* what,
                       std::vector<std::string>& edits) {
    on_site_home(
        site_.home(),
        [&] {
          const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
          const std::vector<long long> preds = checkout_preds(vob, uuid);
          for (int i = 0; i < kFiles; ++i) {
            if (preds[i] == 0) {
              ASSERT_EQ(vcstore::checkout_path(path(i)), 0);
            }
            edits[i] = "round " + std::to_string(round) + what + element_name(i) + "\n";
            std::ofstream(path(i), std::ios::trunc | std::ios::binary) << edits[i];
          }
        },
        "bob");
  }

  void checkout_every_file(bool removed);

  // The files of one request are checked out, or their checkouts undone, in one batch of changes: after any
  // kill the view holds the checkouts of all of them or of none.
  void check_all_or_none() {
    const std::string uuid = view_uuid(kView);
    on_site_home(site_.home(), [&] {
      const std::vector<long long> preds = checkout_preds(wqrpc_test::site_vob("\\sample"), uuid);
      const auto held = std::count_if(preds.begin(), preds.end(), [](long long pred) { return pred != 0; });
      EXPECT_TRUE(held == 0 || held == kFiles) << held << " of " << kFiles << " files checked out";
    });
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
};

// bob checks out every file at the branch's latest version, made behind the view's back each round, while
// the copy area holds an older one. Whatever moment the server ends at, each file checked out holds the text
// its checkout started from, never the older one, none or an empty one; each file not checked out holds its
// loaded text; and either every file is checked out or none.
TEST_P(KillLoopFiles, ACheckoutsFileHoldsTheTextItStartedFrom) { checkout_every_file(false); }

// The same where each round's files were taken away as a web view's uncheckout takes them (the checkout
// writes them where nothing is): a file not checked out is missing, never one cut short.
TEST_P(KillLoopFiles, ACheckoutOfMissingFilesWritesEachWholeOrNone) { checkout_every_file(true); }

// The loop of the two tests above: each round bob's checkouts are cancelled (the files taken away when
// `removed`), and each file gets a new latest version, which a request then checks out.
void KillLoopFiles::checkout_every_file(bool removed) {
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
                  un.flags = removed ? CMD_CHECKIN_REMOVE_FILE : 0;
                  ASSERT_EQ(cmd_uncheckout(&un), 0);
                }
                if (removed) {
                  // The first round's files were never checked out: they go as the web view hands them over.
                  const std::string file = path(i);
                  ASSERT_TRUE(::unlink(file.c_str()) == 0 || errno == ENOENT) << file;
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
      [&](KillLoopServer&, int) {
        check_files({});
        check_all_or_none();
      });
}

// bob cancels his checkouts of every file after editing each. Whatever moment the server ends at, each file
// still checked out holds bob's edit, each file no longer checked out its loaded text, and either every
// checkout is undone or none.
TEST_P(KillLoopFiles, AnUncheckoutLeavesTheEditOrTheLoadedText) {
  make_files();
  const std::string uuid = view_uuid(kView);
  std::vector<std::string> edits(kFiles);
  KillLoopOptions options{"cmd_uncheckout", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        edit_every_file(uuid, round, " edit of ", edits);
        std::string args = "ViewUuid=" + uuid + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                           std::to_string(kFiles) + "\n";
        for (int i = 0; i < kFiles; ++i) args += "BeginItem\nScope=" + scope(i) + "\nCurVerId=\nEndItem\n";
        std::string response;
        return client.ask("WQW_WQase::uncheckout_rpc", args, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_files(edits);
        check_all_or_none();
      });
}

// bob checks in every file of his web view at once after editing each, the files in the request's view (no
// upload). Whatever moment the server ends at, each file still checked out holds bob's edit, each file
// checked in is gone (the web view hands it to the client) or holds its new version's text, and either every
// file is checked in or none.
TEST_P(KillLoopFiles, AnAtomicCheckinLeavesTheEditCheckedOutOrTheFileGone) {
  make_files();
  const std::string uuid = view_uuid(kView);
  std::vector<std::string> edits(kFiles);
  KillLoopOptions options{"cmd_checkin", kCountedKillsOfFiles, "bob", environment(), GetParam()};
  options.random_kills = kRandomKillsOfFiles;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        edit_every_file(uuid, round, " check-in of ", edits);
        std::string args = "ViewUuid=" + uuid + "\nComment=round " + std::to_string(round) +
                           "\nIdentical=1\nNumItems=" + std::to_string(kFiles) + "\n";
        for (int i = 0; i < kFiles; ++i) args += "Scope=" + scope(i) + "\n";
        std::string response;
        return client.ask("WQW_WQase::checkin_atomic_rpc", args, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_files(edits);
        check_all_or_none();
      });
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
// as it is) with its arrow; the merge reads the upload and its text takes the file's name once the arrow
// stands. Whatever moment the server ends at, the file holds the text it held before the round or the whole
// upload, never a part of it.
TEST_P(KillLoopFiles, AMergeSaveLeavesTheCheckoutWithItsOldTextOrTheWholeUpload) {
  make_files();
  on_site_home(
      site_.home(), [&] { ASSERT_EQ(vcstore::checkout_path(path(0)), 0); }, "bob");
  std::set<std::string> texts{read_text(path(0))};
  const std::string uuid = view_uuid(kView);
  KillLoopOptions options{"cmd_merge", kCountedKillsOfFiles, "bob", environment(), GetParam()};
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

// bob checks out every file in one request: the chunk commits, then each file's follow-up download answers
// it, all the downloads in one load session of the copy area. The server ends before each change the
// downloads make, in turn (the session's opening and its release; the walks between them change nothing),
// each part of the test taking every other moment. After each end every file is checked out with the text it
// started from, the area holds nothing to settle, and a server started afterwards undoes the checkouts with
// every file's download going through.
TEST_P(KillLoopFiles, AServerEndedDuringTheDownloadsLeavesTheCheckoutsAndTheAreaToTheNextRequest) {
  make_files();
  const std::string uuid = view_uuid(kView);
  std::string checkout =
      "ViewUuid=" + uuid +
      "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0"
      "\nCheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
      std::to_string(kFiles) + "\n";
  std::string uncheckout = "ViewUuid=" + uuid + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                           std::to_string(kFiles) + "\n";
  for (int i = 0; i < kFiles; ++i) {
    checkout +=
        "BeginItem=\nScope=" + scope(i) + "\nCurVerId=\nIsHijacked=0\nComment=\nActivity=\nEndItem=\n";
    uncheckout += "BeginItem\nScope=" + scope(i) + "\nCurVerId=\nEndItem\n";
  }
  auto with = [&](const std::string& setting) {
    std::vector<std::string> out = environment();
    out.push_back(setting);
    return out;
  };
  auto records = [](const std::string& response) {
    int count = 0;
    for (const wqweb_test::ResponsePart& part : wqweb_test::response_parts(response))
      count += part.header("Content-ID") == "SyncElemInfo" ? 1 : 0;
    return count;
  };
  // The changes the downloads make, counted from the first walk on.
  int changes = 0;
  {
    KillLoopServer client(with("VCSTORE_KILL_AT=ws_load_scopes@0"), "bob");
    ASSERT_EQ(client.failure(), "");
    std::string response;
    ASSERT_TRUE(client.ask("WQW_WQase::checkout_rpc", checkout, response));
    ASSERT_EQ(wqrpc_test::status_code(response), 0) << response;
    const std::string counted = client.standard_error();
    for (size_t at = counted.find("VCSTORE_KILL_AT "); at != std::string::npos;
         at = counted.find("VCSTORE_KILL_AT ", at + 1))
      changes = std::max(changes, std::atoi(counted.c_str() + at + 16));
    ASSERT_TRUE(client.ask("WQW_WQase::uncheckout_rpc", uncheckout, response));
    ASSERT_EQ(wqrpc_test::status_code(response), 0) << response;
    client.end(0);
  }
  ASSERT_GT(changes, 0);
  for (int moment = 1 + GetParam(); moment <= changes; moment += kParts) {
    SCOPED_TRACE("killed before change " + std::to_string(moment) + " of " + std::to_string(changes));
    {
      KillLoopServer client(with("VCSTORE_KILL_AT=ws_load_scopes@" + std::to_string(moment)), "bob");
      ASSERT_EQ(client.failure(), "");
      std::string response;
      EXPECT_FALSE(client.ask("WQW_WQase::checkout_rpc", checkout, response)) << response;
      EXPECT_EQ(client.end(20000), 128 + SIGKILL) << client.standard_error();
    }
    KillLoopServer client(environment(), "bob");
    ASSERT_EQ(client.failure(), "");
    check_files({});
    on_site_home(site_.home(), [&] {
      const std::vector<long long> preds = checkout_preds(wqrpc_test::site_vob("\\sample"), uuid);
      EXPECT_EQ(std::count(preds.begin(), preds.end(), 0), 0) << "the chunk's checkouts stand";
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(view_root(kView).c_str(), 0, &area), 0);
      int held = -1;
      EXPECT_EQ(ws_ok_to_load(area, &held), 0);
      EXPECT_EQ(held, 0) << "no live update holds the area";
      ws_free_handle(area);
    });
    std::string response;
    ASSERT_TRUE(client.ask("WQW_WQase::uncheckout_rpc", uncheckout, response));
    EXPECT_EQ(wqrpc_test::status_code(response), 0) << response;
    EXPECT_EQ(records(response), kFiles) << response;
    client.end(0);
  }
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

// bob saves a merge of his checked-out folder src each round that swaps two of its files: the one in the
// folder goes to lost+found and the one there comes back. The save changes the repository alone (the web
// view's names follow once its client commits what the save sends it). Whatever moment the server ends at,
// the folder holds exactly one of the two, under its own name, its other names as they were, and stays
// checked out.
TEST_P(KillLoopNames, AFolderMergeSaveSwapsTheFilesWholeOrNotAtAll) {
  const std::string swapped[] = {"swap_a.txt", "swap_b.txt"};
  std::vector<std::string> others;
  on_site_home(
      site_.home(),
      [&] {
        using namespace vcstore;
        const VobRecord vob = wqrpc_test::site_vob("\\sample");
        const long long src = element_by_path(vob, "src");
        for (long long child : visible_children(vob, src)) others.push_back(object_row(vob, child).name);
        for (const std::string& leaf : swapped) {
          const long long e = make_element(vob, src, leaf, kMtypeFileElement, "bob", "developers", 0664);
          add_text_version(vob, main_branch(vob, e), "text of " + leaf + "\n");
        }
        load_copy_area(view_root(kView));
        ASSERT_EQ(checkout_path(view_root(kView) + "/sample/src"), 0);
      },
      "bob");
  std::sort(others.begin(), others.end());
  // The names of src and their elements' oids.
  auto folder = [&] {
    std::vector<std::pair<std::string, std::string>> names;
    on_site_home(site_.home(), [&] {
      using namespace vcstore;
      const VobRecord vob = wqrpc_test::site_vob("\\sample");
      for (long long child : visible_children(vob, element_by_path(vob, "src")))
        names.push_back({object_row(vob, child).name, object_row(vob, child).oid});
    });
    std::sort(names.begin(), names.end());
    return names;
  };
  std::string oids[2];
  on_site_home(site_.home(), [&] {
    const vcstore::VobRecord vob = wqrpc_test::site_vob("\\sample");
    for (int i = 0; i < 2; ++i)
      oids[i] = vcstore::object_row(vob, vcstore::element_by_path(vob, "src/" + swapped[i])).oid;
  });
  KillLoop loop(KillLoopOptions{"vob_utl_rectify_dir", kKillsPerPart, "bob", environment(), GetParam(),
                                kRandomKillsPerPart});
  loop.run(
      [&](KillLoopServer& client, int) {
        std::string items;
        const auto names = folder();
        const bool a_in =
            std::find(names.begin(), names.end(), std::make_pair(swapped[0], oids[0])) != names.end();
        for (const auto& name : names)
          if (name.first != swapped[0] && name.first != swapped[1])
            items += "BeginDirItem=\nName=" + name.first +
                     "\nKind=file\nTime=100\nUser=bob\nSlink=\nOid=" + name.second + "\nEndDirItem=\n";
        const int keep = a_in ? 1 : 0;
        items += "BeginDirItem=\nName=" + swapped[keep] +
                 "\nKind=file\nTime=100\nUser=bob\nSlink=\nOid=" + oids[keep] + "\nEndDirItem=\n";
        std::string response;
        return client.ask("WQW_WQase::new_save_dir_merge_rpc",
                          "ViewUuid=" + view_uuid(kView) + "\nToVersion=sample/src\n" + items, response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        check_site(kView, true);
        const auto names = folder();
        std::vector<std::string> held;
        int swapped_held = 0;
        for (const auto& name : names) {
          if (name.first == swapped[0] || name.first == swapped[1]) {
            ++swapped_held;
            EXPECT_EQ(name.second, oids[name.first == swapped[0] ? 0 : 1]) << name.first;
          } else {
            held.push_back(name.first);
          }
        }
        EXPECT_EQ(swapped_held, 1) << "src holds one of the swapped files";
        EXPECT_EQ(held, others) << "src's other names";
        on_site_home(site_.home(), [&] {
          using namespace vcstore;
          const VobRecord vob = wqrpc_test::site_vob("\\sample");
          EXPECT_EQ(checkouts_of(vob, element_by_path(vob, "src")).size(), 1u) << "src stays checked out";
        });
      });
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

// alice's checkouts of her activity that her view can no longer see (its copy area forgot the files after
// she edited them), cancelled each round by the cleanup of the activity. Whatever moment the server ends at,
// each file still checked out holds her edit, and each file no longer checked out the text its checkout
// started from, read-only; the cleanup asked again cancels what is left.
TEST_P(KillLoopSite, ACleanupCancelsEachInvisibleCheckoutWholeOrLeavesItWithItsEdit) {
  const char* const tag = "alice_Sample_dev";
  const std::vector<std::string> files = {"README", "src/hello.c", "src/Makefile", "docs/guide.txt"};
  const std::string uuid = view_uuid(tag);
  auto path = [&](const std::string& file) { return view_root(tag) + "/sample/" + file; };
  std::vector<std::string> edits(files.size());
  std::vector<std::string> loaded_texts;
  on_site_home(
      site_.home(),
      [&] {
        for (const std::string& file : files) loaded_texts.push_back(read_text(path(file)));
      },
      "alice");
  // alice's checkout of each file, by its element: 0 for none.
  auto checkouts = [&] {
    std::vector<long long> held;
    on_site_home(site_.home(), [&] {
      using namespace vcstore;
      const VobRecord vob = wqrpc_test::site_vob("\\sample");
      for (const std::string& file : files) {
        long long version = 0;
        for (const CheckoutRow& c : checkouts_of(vob, element_by_path(vob, file)))
          if (c.view_uuid == uuid) version = c.version;
        held.push_back(version);
      }
    });
    return held;
  };
  KillLoop loop(KillLoopOptions{"cmd_uncheckout", kKillsPerPart, "alice", environment(), GetParam(),
                                kRandomKillsPerPart});
  loop.run(
      [&](KillLoopServer& client, int round) {
        const std::vector<long long> held = checkouts();
        on_site_home(
            site_.home(),
            [&] {
              using namespace vcstore;
              // The files the last round cancelled are recorded again, checked out, edited and forgotten;
              // a checkout left keeps its edit for this round's cleanup.
              ws_handle_t area = nullptr;
              ASSERT_EQ(ws_get_handle(view_root(tag).c_str(), 0, &area), 0);
              std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area_held(area, ws_free_handle);
              for (size_t i = 0; i < files.size(); ++i) {
                if (held[i] != 0) continue;
                record_as_in_repository(ws_area_db(area), "sample/" + files[i]);
                ASSERT_EQ(checkout_path(path(files[i])), 0) << files[i];
                edits[i] = "round " + std::to_string(round) + " edit of " + files[i] + "\n";
                std::ofstream(path(files[i]), std::ios::trunc | std::ios::binary) << edits[i];
                SqliteStmt q(ws_area_db(area).handle(), "DELETE FROM loaded WHERE path = ?1");
                q.bind_utf8(1, "sample/" + files[i]).run();
              }
            },
            "alice");
        std::string response;
        return client.ask("WQW_WQase::cleanup_invisible_activity_cos_rpc",
                          "ViewUuid=" + uuid + "\nActivity=activity:fix_greeting@\\samplepvob\n", response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        const std::vector<long long> held = checkouts();
        EXPECT_EQ(wqrpc_test::database_problems({site_.home()}), std::vector<std::string>{});
        on_site_home(site_.home(), [&] {
          // The checkouts the cleanup has not reached yet are the ones their copy area forgot.
          std::vector<std::string> expected;
          for (size_t i = 0; i < files.size(); ++i)
            if (held[i] != 0)
              expected.push_back(std::string(tag) + ": " + files[i] +
                                 " is checked out but not loaded in its copy area");
          std::vector<std::string> problems = wqrpc_test::copy_area_problems({tag});
          std::sort(problems.begin(), problems.end());
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(problems, expected);
          EXPECT_EQ(wqrpc_test::leftover_problems(site_.home(), tmp_.path()), std::vector<std::string>{});
        });
        for (size_t i = 0; i < files.size(); ++i) {
          SCOPED_TRACE(files[i]);
          if (held[i] != 0) {
            EXPECT_EQ(read_text(path(files[i])), edits[i]) << "the edit is kept";
          } else {
            struct stat st;
            ASSERT_EQ(::lstat(path(files[i]).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0444u);
            EXPECT_EQ(read_text(path(files[i])), loaded_texts[i]);
          }
        }
      });
}

INSTANTIATE_TEST_SUITE_P(Parts, KillLoopSite, ::testing::Range(0, kParts));

// Deliver and rebase between alice's development stream and the integration stream, whose views take their
// streams' rules first. The files are the sample's own; `kFiles` names them below the repository's root.
class KillLoopIntegration : public KillLoopSite {
 protected:
  static constexpr const char* kDev = "alice_Sample_dev";
  static constexpr const char* kIntegration = "Sample_Integration";
  static constexpr const char* kDevStream = "stream:alice_Sample_dev@\\samplepvob";
  // Rounds of a part, each a start and a completion of the operation, or of its remains. The first part
  // counts the changes from the start of the operation, the second from the start of its completion (its
  // check-ins, and for a rebase the view's new rules and load), whose changes are few among the start's.
  static constexpr int kCounted = 4;
  static constexpr int kRandom = 4;
  static constexpr const char* kFinish = "SUM_Integration::finish";

  void SetUp() override {
    KillLoopSite::SetUp();
    for (const char* tag : {kDev, kIntegration}) {
      on_site_home(
          site_.home(),
          [&] {
            cmd_setcs_args_t cs{};
            cs.kind = CMD_SETCS_KIND;
            cs.tag = tag;
            cs.mode = 3;
            ASSERT_EQ(cmd_setcs(&cs), 0) << tag;
            vcstore::load_copy_area(view_root(tag));
          },
          tag == std::string(kDev) ? "alice" : "admin");
    }
  }

  static const std::vector<std::string>& files() {
    static const std::vector<std::string> names = {"README", "src/hello.c"};
    return names;
  }
  std::string path(const char* tag, const std::string& file) const {
    return view_root(tag) + "/sample/" + file;
  }

  // A new version of the file through the view's copy area, as the identity in force. Inside on_site_home.
  void edit(const char* tag, const std::string& file, const std::string& text) {
    ASSERT_EQ(vcstore::checkout_path(path(tag, file)), 0) << file;
    std::ofstream(path(tag, file), std::ios::trunc | std::ios::binary) << text;
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    const std::string at = path(tag, file);
    ci.path = at.c_str();
    ASSERT_EQ(cmd_checkin(&ci), 0) << file;
  }

  // Whether a deliver or rebase is in progress.
  bool in_progress() {
    long long rows = 0;
    on_site_home(site_.home(), [&] {
      const vcstore::VobRecord pvob = wqrpc_test::site_vob("\\samplepvob");
      vcstore::ensure_oxa(pvob);
      rows = wqrpc_test::table_rows(vcstore::vob_meta_db(pvob.storage).handle(), "integration");
    });
    return rows != 0;
  }

  // The checks every loop shares, then each file of the view: a checkout's file holds the text it started
  // from or one of `merged` (the texts the operation merges into it); any other file, read-only, the text of
  // the version its copy area records.
  void check_view_files(const char* tag, const std::vector<std::string>& merged) {
    check_site(tag);
    const std::string uuid = view_uuid(tag);
    on_site_home(site_.home(), [&] {
      using namespace vcstore;
      const VobRecord vob = wqrpc_test::site_vob("\\sample");
      ws_handle_t area = nullptr;
      ASSERT_EQ(ws_get_handle(view_root(tag).c_str(), 0, &area), 0);
      std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> held(area, ws_free_handle);
      for (size_t i = 0; i < files().size(); ++i) {
        const std::string& file = files()[i];
        SCOPED_TRACE(std::string(tag) + ": " + file);
        long long pred = 0;
        for (const CheckoutRow& c : checkouts_of(vob, element_by_path(vob, file)))
          if (c.view_uuid == uuid) pred = c.pred;
        const std::string text = read_text(path(tag, file));
        if (pred != 0) {
          EXPECT_TRUE(text == text_of(vob, pred) || text == merged[i]) << "the checkout holds " << text;
          continue;
        }
        struct stat st;
        ASSERT_EQ(::lstat(path(tag, file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        SqliteStmt q(ws_area_db(area).handle(), "SELECT version_oid FROM loaded WHERE path = ?1");
        q.bind_utf8(1, "sample/" + file);
        ASSERT_TRUE(q.step()) << "not recorded";
        EXPECT_EQ(text, text_of(vob, dbid_of_oid(vob, q.utf8(0))));
      }
    });
  }

  static std::string text_of(const vcstore::VobRecord& vob, long long version) {
    const std::string hash = vcstore::version_row(vob, version).content;
    return hash.empty() ? std::string() : vcstore::read_content(vob.storage, hash);
  }

  // The steps of an operation, each a request with its arguments: false as soon as one does not succeed,
  // which the counting round reports with its answer.
  static bool steps(KillLoopServer& client, int round,
                    const std::vector<std::pair<const char*, std::string>>& requests) {
    for (const auto& request : requests) {
      std::string response;
      if (!client.ask(request.first, request.second, response)) return false;
      if (wqrpc_test::status_code(response) != 0) {
        if (round == 0) ADD_FAILURE() << request.first << ": " << response;
        return false;
      }
    }
    return true;
  }

  // Finishes the operation left in progress, by turns resumed and completed or cancelled, through a server
  // of its own that no kill aid ends, shut down afterwards.
  void finish(int round, const char* login, const std::string& rpc, const std::string& rpcargs) {
    KillLoopServer finisher(environment(), login);
    ASSERT_EQ(finisher.failure(), "");
    if (round % 2 == 0) {
      ask(finisher, (rpc + "resume_rpc").c_str(), rpcargs);
      ask(finisher, (rpc + "complete_rpc").c_str(), rpcargs);
    } else {
      ask(finisher, (rpc + "cancel_rpc").c_str(), rpcargs);
    }
    EXPECT_TRUE(finisher.shut_down()) << finisher.standard_error();
  }

  std::string ask(KillLoopServer& client, const char* rpc, const std::string& rpcargs) {
    std::string response;
    EXPECT_TRUE(client.ask(rpc, rpcargs, response)) << rpc;
    EXPECT_EQ(wqrpc_test::status_code(response), 0) << rpc << ": " << response << client.standard_error();
    return response;
  }
};

// alice changes every file in her stream each round; admin delivers her activity into the integration view
// and completes the deliver. Whatever moment the server ends at, the integration view's files hold the
// text their checkouts started from or the delivered one, the others the versions their record names; the
// deliver left is finished (resumed and completed) or cancelled, by turns, and then the view is as whole.
TEST_P(KillLoopIntegration, ADeliverLeavesTheIntegrationViewWholeAndCanBeFinishedOrCancelled) {
  const std::string target = view_uuid(kIntegration);
  const std::string start =
      "ViewUuid=" + target + "\nDevStream=" + kDevStream + "\nActivityCount=1\nActivity=fix_greeting\n";
  const std::string next = "ViewUuid=" + target + "\nDevStream=" + kDevStream + "\nDeliverReset=0\n";
  std::vector<std::string> delivered(files().size());
  KillLoopOptions options{GetParam() == 0 ? "SUM_Deliver::prepare" : kFinish, kCounted, "admin",
                          environment(), GetParam()};
  options.random_kills = kRandom;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        on_site_home(
            site_.home(),
            [&] {
              for (size_t i = 0; i < files().size(); ++i) {
                delivered[i] = "round " + std::to_string(round) + " of " + files()[i] + "\n";
                edit(kDev, files()[i], delivered[i]);
              }
            },
            "alice");
        return steps(client, round,
                     {{"WQW_WQase::deliver_start_rpc", start}, {"WQW_WQase::deliver_complete_rpc", next}});
      },
      [&](KillLoopServer&, int round) {
        check_view_files(kIntegration, delivered);
        if (in_progress()) {
          finish(round, "admin", "WQW_WQase::deliver_", next);
          EXPECT_FALSE(in_progress()) << "the deliver left is over";
          check_view_files(kIntegration, delivered);
        }
      });
}

// admin changes every file in the integration stream each round and makes a recommended baseline; alice
// changes the last line of hello.c in her stream, whose first line the integration stream changes, and
// rebases onto the baseline: hello.c is checked out in her view and merged, the other files come with the
// new foundation, loaded as the rebase completes. Whatever moment the server ends at, her view's files hold
// the text their checkouts started from or the merged one, the others the versions their record names; the
// rebase left is finished (resumed and completed) or cancelled, by turns, and then the view is as whole.
TEST_P(KillLoopIntegration, ARebaseLeavesTheDevelopmentViewWholeAndCanBeFinishedOrCancelled) {
  const size_t kShared = 1;  // hello.c, changed on both sides
  // The lines of a text, the first and the last replaced when given.
  auto with_lines = [](const std::string& text, const std::string& first, const std::string& last) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() != 5) lines = {"first", "common 1", "common 2", "common 3", "last"};
    if (!first.empty()) lines.front() = first;
    if (!last.empty()) lines.back() = last;
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  };
  const std::string dev = "ViewUuid=" + view_uuid(kDev) + "\n";
  // The integration stream's work goes to an activity of its own; hello.c takes five lines, and alice's
  // stream rebases once onto them, so that each round's merge of hello.c has them as its base.
  on_site_home(
      site_.home(),
      [&] {
        const char* names[] = {"integration_work"};
        sumcmd_mkactivity_args_t act{};
        act.kind = SUMCMD_MKACTIVITY_KIND;
        act.names = names;
        act.count = 1;
        act.stream = "stream:Sample_Integration@\\samplepvob";
        act.title = "Work of the integration";
        ASSERT_EQ(sumcmd_mkactivity(&act), 0);
        sumcmd_setactivity_args_t set{};
        set.kind = SUMCMD_FOLDER_KIND;
        set.view_tag = kIntegration;
        set.activity = "integration_work";
        ASSERT_EQ(sumcmd_setactivity(&set), 0);
        edit(kIntegration, files()[kShared], with_lines("", "", ""));
      },
      "admin");
  int baselines = 0;
  auto make_baseline = [&] {
    on_site_home(
        site_.home(),
        [&] {
          const char* components[] = {"component:sample@\\samplepvob"};
          const std::string name = "kill_" + std::to_string(baselines++);
          sumcmd_mkbl_args_t bl{};
          bl.kind = SUMCMD_MKBL_KIND;
          bl.target = "stream:Sample_Integration@\\samplepvob";
          bl.components = components;
          bl.component_count = 1;
          bl.level_code = 2;
          bl.name = name.c_str();
          ASSERT_EQ(sumcmd_mkbl(&bl), 0);
        },
        "admin");
  };
  make_baseline();
  {
    KillLoopServer first(environment(), "alice");
    ASSERT_EQ(first.failure(), "");
    ask(first, "WQW_WQase::rebase_start_rpc", dev + "BaselineCount=0\n");
    ask(first, "WQW_WQase::rebase_complete_rpc", dev);
    first.end(0);
  }
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> merged(files().size());
  KillLoopOptions options{GetParam() == 0 ? "SUM_Rebase::start_new_rebase" : kFinish, kCounted, "alice",
                          environment(), GetParam()};
  options.random_kills = kRandom;
  KillLoop loop(options);
  loop.run(
      [&](KillLoopServer& client, int round) {
        const std::string word = std::to_string(round);
        std::string integration;
        on_site_home(
            site_.home(),
            [&] {
              for (size_t i = 0; i < files().size(); ++i) {
                const std::string text =
                    i == kShared
                        ? with_lines(read_text(path(kIntegration, files()[i])), "integration " + word, "")
                        : "integration round " + word + " of " + files()[i] + "\n";
                edit(kIntegration, files()[i], text);
                if (i == kShared) integration = text;
              }
            },
            "admin");
        make_baseline();
        on_site_home(
            site_.home(),
            [&] {
              const std::string text =
                  with_lines(read_text(path(kDev, files()[kShared])), "", "alice " + word);
              edit(kDev, files()[kShared], text);
              merged[kShared] = with_lines(text, integration.substr(0, integration.find('\n')), "");
            },
            "alice");
        return steps(client, round,
                     {{"WQW_WQase::rebase_start_rpc", dev + "BaselineCount=0\n"},
                      {"WQW_WQase::rebase_complete_rpc", dev}});
      },
      [&](KillLoopServer&, int round) {
        check_view_files(kDev, merged);
        if (in_progress()) {
          finish(round, "alice", "WQW_WQase::rebase_", dev);
          EXPECT_FALSE(in_progress()) << "the rebase left is over";
          check_view_files(kDev, merged);
        }
      });
}

INSTANTIATE_TEST_SUITE_P(Parts, KillLoopIntegration, ::testing::Range(0, kParts));

}  // namespace
