// Several users at once on names and removals, each user a wqrpc process of its own over one copy of a small
// site: a repository \ra, its project repository \rapvob (a component rooted in \ra, an integration stream
// alice owns) and a web view of each user loading \ra.
//   - Two or three users change one file's name at one moment: each moves it to a name of its own, or removes
//     the name. In every other round the test holds the repository until each request has found the name
//     and waits for the repository (its note is in its copy area's record), so that all of them come to the
//     change having found it; in the others they start together, 0 to 3 ms apart. Exactly one is told it
//     happened, the repository holds the file under that one's name (or in no folder), and no copy area
//     records a name the repository does not give that element.
//   - An element is destroyed while its trigger waits for an answer; meanwhile another user checks it out,
//     makes a file in it (a folder), or makes a baseline that records its version. The destroy is refused,
//     and the checkout, the new file and the baseline's version all stay with an element that is there.
//   - A read-only stream whose making is ended by a kill at each of its changes is never left writable; a
//     baseline made or recommended by a user who may not change the stream is refused without the site's
//     counter of view writes moving (every server would read its views again).
//
// The rounds of the name race are drawn from a seed: TWO_USERS_SEED (default 100) replays a run,
// TWO_USERS_ROUNDS (default 8) bounds it; the seed and the round are named in every failure.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::KillLoopServer;
using wqrpc_test::on_site_home;
using wqrpc_test::SiteHomeCopy;
using wqrpc_test::XdrWriter;

const char* const kUsers[] = {"alice", "bob", "carol"};
constexpr int kNamedFiles = 16;  // n0.txt ... one a round of the name race

std::string fixture() {
  std::string xml = R"(<site realm="NAMES" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="admin" full-name="Admin" password="sample-admin" group="dev" administrator="true"/>
)";
  for (const char* login : kUsers)
    xml += "  <user login=\"" + std::string(login) + "\" full-name=\"" + login + "\" password=\"sample-" +
           login + "\" group=\"dev\"/>\n";
  xml += R"(  <vob tag="\ra" kind="plain" owner="admin" group="dev" mode="0775" public="true">
    <element path="doomed_checkout.txt" kind="file"><version><contents>d</contents></version></element>
    <element path="doomed_baseline.txt" kind="file"><version><contents>d</contents></version></element>
    <element path="doomed_folder" kind="directory"/>
)";
  for (int i = 0; i < kNamedFiles; ++i)
    xml += "    <element path=\"n" + std::to_string(i) + ".txt\" kind=\"file\"><version><contents>n" +
           std::to_string(i) + "\n</contents></version></element>\n";
  xml += R"(  </vob>
  <vob tag="\rapvob" kind="project" owner="admin" group="dev" mode="0775" public="true">
    <component name="ra" root="\ra" owner="admin"/>
    <folder name="Products" owner="admin"/>
    <project name="P" folder="Products" owner="admin" components="ra"/>
    <stream name="P_Integration" project="P" owner="alice" integration="true" foundation="ra_INITIAL"/>
  </vob>
)";
  for (const char* login : kUsers)
    xml += "  <view tag=\"" + std::string(login) + "_names\" owner=\"" + login +
           "\" kind=\"web\">\n    <load scope=\"ra\"/>\n  </view>\n";
  return xml + "</site>\n";
}

// The site is built once for the tests of the process; each test works on a copy of its own.
const BuiltSite& built_site() {
  static BuiltSite site(fixture());
  return site;
}

// A web request's answer: -1 when the server went away before the whole answer.
struct Answer {
  std::string what;
  long status = -1;
  std::string text;
};

Answer send(KillLoopServer& server, const std::string& what, const std::string& rpc, const std::string& args,
            const std::string* upload = nullptr) {
  Answer answer;
  answer.what = what;
  if (server.post_form(rpc, args, upload, answer.text)) answer.status = wqrpc_test::status_code(answer.text);
  return answer;
}

std::string described(const Answer& a) {
  const size_t status = a.text.find("Content-ID: Status");
  return a.what + " answered " + std::to_string(a.status) + ": " +
         (status == std::string::npos ? a.text : a.text.substr(status)).substr(0, 600);
}

// The rows of a table of a database file, read by a connection of its own (0 without the file or table).
long long rows_in(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  long long rows = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    rows = wqrpc_test::table_rows(db, table);
  }
  sqlite3_close(db);
  return rows;
}

// The test's own hold of a repository: a write transaction of its metadata on a connection of its own, so
// that every change of the repository waits for it (VCSTORE_LOCK_WAIT, a minute by default) until released.
class RepositoryHold {
 public:
  explicit RepositoryHold(const std::string& meta_db) {
    if (sqlite3_open_v2(meta_db.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 20000);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~RepositoryHold() {
    release();
    sqlite3_close(db_);
  }
  RepositoryHold(const RepositoryHold&) = delete;
  RepositoryHold& operator=(const RepositoryHold&) = delete;
  bool held() const { return held_; }
  void release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// Waits (a minute at most) until `done` holds; false when it never did.
bool wait_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SeveralUsersAtOnce : public ::testing::Test {
 protected:
  struct User {
    std::string login, view, uuid, root;
    std::unique_ptr<KillLoopServer> server;
  };

  void SetUp() override {
    std::filesystem::create_directories(tmp());
    for (const char* login : kUsers) {
      users_.emplace_back();
      User& user = users_.back();
      user.login = login;
      user.view = user.login + "_names";
      on_site_home(home_.home(), [&] {
        vcstore::ViewRecord view;
        ASSERT_TRUE(vcstore::find_view_by_tag(user.view, view));
        user.uuid = view.uuid;
        user.root = vcstore::absolute_path(view.storage);
      });
    }
  }
  void TearDown() override {
    for (User& user : users_)
      if (user.server) user.server->shut_down();
    if (admin_) admin_->shut_down();
  }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  std::vector<std::string> environment(std::vector<std::string> more = {}) const {
    more.push_back("VCSTORE_HOME=" + home_.home());
    more.push_back("VCSTORE_TIME_SCALE=0.01");
    more.push_back("TMPDIR=" + tmp());
    return more;
  }
  std::unique_ptr<KillLoopServer> start(const std::string& login, const std::vector<std::string>& more = {}) {
    std::unique_ptr<KillLoopServer> server(new KillLoopServer(environment(more), login));
    EXPECT_EQ(server->failure(), "") << login;
    return server;
  }

  Answer move(User& user, const std::string& from, const std::string& to) {
    return send(*user.server, user.login + ": mv " + from + " " + to, "WQW_WQase::mv_rpc",
                "ViewUuid=" + user.uuid + "\nComment=\nSrcScope=" + from + "\nDstScope=" + to + "\n");
  }
  Answer remove_name(User& user, const std::string& path) {
    return send(*user.server, user.login + ": rmname " + path, "WQW_WQase::rmname_rpc",
                "ViewUuid=" + user.uuid + "\nComment=\nNumScopes=1\nScope=" + path + "\n");
  }

  // The path of an element of \ra ("ra/n0.txt"); "" for one no path reaches (its name removed) or gone.
  std::string path_of(long long element) {
    std::string path;
    on_site_home(home_.home(), [&] {
      using namespace vcstore;
      const VobRecord ra = wqrpc_test::site_vob("\\ra");
      ObjectRow row;
      if (!find_object_row(ra, element, row)) return;
      const std::string below = element_path(ra, element);
      if (below.rfind("lost+found", 0) != 0 && element_by_path(ra, below) == element) path = "ra/" + below;
    });
    return path;
  }
  long long element_at(const std::string& path) {
    long long element = 0;
    on_site_home(home_.home(),
                 [&] { element = vcstore::element_by_path(wqrpc_test::site_vob("\\ra"), path.substr(3)); });
    return element;
  }

  void race_names();

  SiteHomeCopy home_{built_site().home()};
  std::vector<User> users_;
  std::unique_ptr<KillLoopServer> admin_;
};

void SeveralUsersAtOnce::race_names() {
  for (User& user : users_) {
    user.server = start(user.login);
    if (HasFailure()) return;
  }
  const uint64_t seed = wqrpc_test::two_users_seed();
  const int rounds = std::min(wqrpc_test::two_users_rounds(), kNamedFiles);
  std::mt19937_64 draw(seed);
  const std::string meta_db = home_.home() + "/vobs/ra/meta.db";
  std::vector<std::string> moved_by(static_cast<size_t>(rounds));  // the view of each round's winner
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
    const std::string file = "ra/n" + std::to_string(round) + ".txt";
    const long long element = element_at(file);
    ASSERT_NE(element, 0);
    // Two or three users; each moves the file to a name of its own or removes it; at least one moves it.
    const size_t count = 2 + draw() % 2;
    std::vector<size_t> who{0, 1, 2};
    std::shuffle(who.begin(), who.end(), draw);
    who.resize(count);
    std::vector<bool> removes(count);
    for (size_t i = 1; i < count; ++i) removes[i] = draw() % 3 == 0;
    std::vector<std::string> target(count);
    for (size_t i = 0; i < count; ++i)
      target[i] = removes[i] ? "" : file.substr(0, file.size() - 4) + "_" + users_[who[i]].login + ".txt";
    const bool held = round % 2 == 1;
    std::vector<long long> delay_us(count);
    for (long long& d : delay_us) d = held ? 0 : static_cast<long long>(draw() % 3001);

    std::unique_ptr<RepositoryHold> hold;
    if (held) {
      hold.reset(new RepositoryHold(meta_db));
      ASSERT_TRUE(hold->held());
    }
    std::vector<Answer> answers(count);
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < count) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us[i]));
        User& user = users_[who[i]];
        answers[i] = removes[i] ? remove_name(user, file) : move(user, file, target[i]);
      });
    }
    if (held) {
      // Every request has found the name and noted its change in its copy area's record: it waits for the
      // repository now.
      const bool all_waiting = wait_until([&] {
        for (size_t i = 0; i < count; ++i) {
          const std::string area = users_[who[i]].root + "/.vcsarea/area.db";
          if (rows_in(area, removes[i] ? "pending_name" : "pending_rename") == 0) return false;
        }
        return true;
      });
      hold->release();
      EXPECT_TRUE(all_waiting) << "a request never came to the repository's hold";
    }
    for (std::thread& t : threads) t.join();

    std::vector<std::string> problems;
    size_t told = 0, winner = count;
    for (size_t i = 0; i < count; ++i) {
      if (answers[i].status == -1) problems.push_back("no answer: " + answers[i].what);
      if (answers[i].status == 0) {
        ++told;
        winner = i;
      }
    }
    if (told != 1) {
      std::string all;
      for (const Answer& a : answers) all += "\n  " + described(a);
      problems.push_back(std::to_string(told) + " of " + std::to_string(count) +
                         " users were told they changed the name:" + all);
    }
    if (winner < count) {
      const std::string now = path_of(element);
      if (now != target[winner])
        problems.push_back("the file is at \"" + now + "\", not where " + answers[winner].what + " put it");
      for (size_t i = 0; i < count; ++i)
        if (i != winner && !target[i].empty() && element_at(target[i]) != 0)
          problems.push_back(target[i] + " exists, though " + answers[i].what + " was refused");
    }
    if (winner < count) moved_by[static_cast<size_t>(round)] = users_[who[winner]].view;
    on_site_home(home_.home(), [&] {
      using namespace vcstore;
      for (const std::string& p : wqrpc_test::copy_area_problems({})) problems.push_back(p);
      // Each copy area records what the repository gives each name, but the files of the rounds so far under
      // their old names where another user changed them (as any view not brought up to date); the winner's
      // follows its change.
      for (const User& user : users_) {
        ws_handle_t area = nullptr;
        if (ws_get_handle(user.root.c_str(), 0, &area) != 0) {
          problems.push_back(user.view + ": its copy area does not open");
          continue;
        }
        std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> open(area, ws_free_handle);
        std::set<std::string> recorded;
        SqliteStmt q(ws_area_db(area).handle(), "SELECT path, element_oid FROM loaded ORDER BY path");
        while (q.step()) {
          const std::string path = q.utf8(0);
          recorded.insert(path);
          VobRecord vob;
          long long named = 0;
          if (resolve_area_path(path, vob, named) && object_row(vob, named).oid == q.utf8(1)) continue;
          bool lagging = false;
          for (int earlier = 0; earlier <= round; ++earlier)
            lagging = lagging || (path == "ra/n" + std::to_string(earlier) + ".txt" &&
                                  moved_by[static_cast<size_t>(earlier)] != user.view);
          if (!lagging)
            problems.push_back(user.view + " records " + path + ", which the repository does not give it");
        }
        for (size_t i = 0; i < count; ++i) {
          if (&users_[who[i]] != &user) continue;
          if (i == winner &&
              (recorded.count(file) != 0 || (!target[i].empty() && recorded.count(target[i]) == 0)))
            problems.push_back(user.view + " does not record the change it was told it made");
          if (i != winner && !target[i].empty() &&
              (recorded.count(target[i]) != 0 || std::filesystem::exists(user.root + "/" + target[i])))
            problems.push_back(user.view + " has " + target[i] + ", though it was refused");
        }
      }
    });
    EXPECT_EQ(problems, std::vector<std::string>{});
    if (!problems.empty()) return;  // later rounds would start from a site already wrong
  }
}

TEST_F(SeveralUsersAtOnce, OneNameChangedByTwoOrThreeUsersIsChangedOnce) { race_names(); }

// What another user does while the destroy's trigger waits.
enum class Meanwhile { checkout, file_in_folder, baseline };

TEST_F(SeveralUsersAtOnce, DestroyDecidesAfterItsTriggerWaited) {
  const std::string asked = tmp() + "/asked", answer = tmp() + "/answer";
  {
    // The trigger program says it was asked, then answers once told (within a minute).
    const std::string program = tmp() + "/answer_when_told.sh";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << asked << "'\ni=0\nwhile [ ! -e '" << answer
                           << "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    on_site_home(home_.home(), [&] {
      vcstore::make_trigger_type(wqrpc_test::site_vob("\\ra"), "ASK_RMELEM", VOB_TRTYPE_ON_RMELEM,
                                 VOB_TRTYPE_PRE, VOB_TRTYPE_ASK, "May this element be destroyed?");
    });
    admin_ = start("admin", {"VCSTORE_TRIGGER_PROGRAM=" + program});
    users_[0].server = start("alice");
    ASSERT_FALSE(HasFailure());
  }
  User& alice = users_[0];
  struct Case {
    const char* what;
    const char* path;  // below \ra
    int32_t type;      // the target type: 18 directory element, 21 file element
    Meanwhile meanwhile;
  } cases[] = {
      {"a checkout made meanwhile", "doomed_checkout.txt", 21, Meanwhile::checkout},
      {"a file made meanwhile in the folder", "doomed_folder", 18, Meanwhile::file_in_folder},
      {"a baseline made meanwhile", "doomed_baseline.txt", 21, Meanwhile::baseline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(asked);
    std::filesystem::remove(answer);
    const long long element = element_at(std::string("ra/") + c.path);
    ASSERT_NE(element, 0);
    // Destroy (procedure 11) of the element named in its repository, with a comment.
    wqrpc_test::RpcReply reply;
    bool called = false;
    std::thread destroy([&] {
      called = admin_->call(
          11, XdrWriter().u32(0).i32(c.type).i32(6).string("/ra").string(c.path).string("going").bytes(),
          reply);
    });
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(asked); }));
    Answer done;
    switch (c.meanwhile) {
      case Meanwhile::checkout:
        done =
            send(*alice.server, "alice: checkout", "WQW_WQase::checkout_rpc",
                 "ViewUuid=" + alice.uuid +
                     "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
                     "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=1\n"
                     "BeginItem=\nScope=ra/" +
                     c.path + "\nCurVerId=\nIsHijacked=0\nComment=meanwhile\nActivity=\nEndItem=\n");
        break;
      case Meanwhile::file_in_folder: {
        const std::string upload = "made meanwhile\n";
        done = send(*alice.server, "alice: mkelem", "WQW_WQase::mkelem_rpc",
                    "ViewUuid=" + alice.uuid +
                        "\nComment=meanwhile\nActivity=\nNoCheckout=1\nCiParent=0\nFileEltype=\nScope=ra/" +
                        c.path + "/new.txt\nIsDir=0\n",
                    &upload);
        break;
      }
      case Meanwhile::baseline:
        done = send(*alice.server, "alice: make_baseline", "WQW_WQase::make_baseline_rpc",
                    "StreamSelector=stream:P_Integration@\\rapvob\nBasename=meanwhile\nDescription=\n"
                    "BaselineKind=Full\nRecommendBaseline=1\n");
        break;
    }
    EXPECT_EQ(done.status, 0) << described(done);
    std::ofstream(answer) << "go\n";
    destroy.join();
    ASSERT_TRUE(called) << admin_->standard_error();
    const wqrpc_test::ErrorReply refused = wqrpc_test::read_error_reply(reply.results);
    EXPECT_TRUE(refused.is_error) << "the destroy went through";
    EXPECT_NE(element_at(std::string("ra/") + c.path), 0) << "the element is gone";
    on_site_home(home_.home(), [&] {
      using namespace vcstore;
      const VobRecord ra = wqrpc_test::site_vob("\\ra");
      // Nothing is left pointing at what is not there: checkouts name elements, names lie in folders that
      // are there, baselines and change sets name versions that are there.
      SqliteStmt checkouts(vob_meta_db(ra.storage).handle(),
                           "SELECT count(*) FROM checkout c LEFT JOIN element e ON e.dbid = c.element "
                           "WHERE e.dbid IS NULL");
      ASSERT_TRUE(checkouts.step());
      EXPECT_EQ(checkouts.int64(0), 0) << "checkouts of no element";
      SqliteStmt orphans(vob_meta_db(ra.storage).handle(),
                         "SELECT count(*) FROM element e LEFT JOIN element p ON p.dbid = e.parent "
                         "WHERE e.parent <> 0 AND p.dbid IS NULL");
      ASSERT_TRUE(orphans.step());
      EXPECT_EQ(orphans.int64(0), 0) << "elements in no folder";
      const VobRecord pvob = wqrpc_test::site_vob("\\rapvob");
      SqliteStmt recorded(vob_meta_db(pvob.storage).handle(),
                          "SELECT version FROM baseline_version UNION SELECT version FROM change_set");
      while (recorded.step()) {
        VersionRow v;
        EXPECT_TRUE(find_version_row(ra, recorded.int64(0), v))
            << "a baseline or change set names a version " << recorded.int64(0) << " that is gone";
      }
      try {
        for (const std::string& p : wqrpc_test::copy_area_problems({alice.view})) ADD_FAILURE() << p;
      } catch (const VcsError& e) {
        ADD_FAILURE() << "the copy areas cannot be read against the repository: " << e.what();
      }
    });
  }
}

TEST_F(SeveralUsersAtOnce, AReadOnlyStreamIsNeverLeftWritable) {
  const std::string args =
      "Project=project:P@\\rapvob\nIntegration=0\nReadOnly=1\nDefStream=\nRecommend=0\nComment=kept\n";
  auto make = [&](KillLoopServer& server, const std::string& name) {
    return send(server, "mkstream_rpc " + name, "WQW_WQase::mkstream_rpc", "Stream=" + name + "\n" + args);
  };
  // The changes of one making, counted.
  int changes = 0;
  {
    std::unique_ptr<KillLoopServer> counting = start("alice", {"VCSTORE_KILL_AT=sumcmd_mkstream@0"});
    ASSERT_FALSE(HasFailure());
    const Answer made = make(*counting, "ro_counted");
    EXPECT_EQ(made.status, 0) << described(made);
    counting->shut_down();
    const std::string err = counting->standard_error();
    for (size_t at = err.find("VCSTORE_KILL_AT "); at != std::string::npos;
         at = err.find("VCSTORE_KILL_AT ", at + 1))
      changes = std::max(changes, std::atoi(err.c_str() + at + 16));
  }
  ASSERT_GT(changes, 0);
  // Ended before each of them: the stream is not there, or is there read-only.
  for (int moment = 1; moment <= changes; ++moment) {
    SCOPED_TRACE("killed before change " + std::to_string(moment) + " of " + std::to_string(changes));
    const std::string name = "ro_" + std::to_string(moment);
    std::unique_ptr<KillLoopServer> server =
        start("alice", {"VCSTORE_KILL_AT=sumcmd_mkstream@" + std::to_string(moment)});
    ASSERT_FALSE(HasFailure());
    make(*server, name);
    EXPECT_EQ(server->end(20000), 128 + SIGKILL) << server->standard_error();
    on_site_home(home_.home(), [&] {
      using namespace vcstore;
      const VobRecord pvob = wqrpc_test::site_vob("\\rapvob");
      const long long stream = find_oxa(pvob, kOxaStream, name);
      EXPECT_TRUE(stream == 0 || stream_row(pvob, stream).read_only) << name << " is writable";
    });
  }
}

TEST_F(SeveralUsersAtOnce, ABaselineRefusedToAnotherUserWritesNothing) {
  users_[1].server = start("bob");
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* rpc;
    const char* args;
  } requests[] = {
      {"WQW_WQase::make_baseline_rpc",
       "StreamSelector=stream:P_Integration@\\rapvob\nBasename=bobs\nDescription=\nBaselineKind=Full\n"
       "RecommendBaseline=1\n"},
      {"WQW_WQase::recommend_baseline_rpc",
       "StreamSelector=stream:P_Integration@\\rapvob\nBaselineSelector=baseline:ra_INITIAL@\\rapvob\n"},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.rpc);
    long long before = 0, after = 0;
    on_site_home(home_.home(), [&] { before = vcstore::view_generation_of_site(); });
    const Answer refused = send(*users_[1].server, std::string("bob: ") + r.rpc, r.rpc, r.args);
    EXPECT_EQ(refused.status, 1006) << described(refused);
    on_site_home(home_.home(), [&] { after = vcstore::view_generation_of_site(); });
    EXPECT_EQ(after, before) << "a view was written for a refused request";
  }
}

}  // namespace
