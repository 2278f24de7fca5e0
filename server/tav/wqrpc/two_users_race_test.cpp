// Two users at once on one site, as they meet it: alice and bob each have a wqrpc process of their own over
// one copy of a small site (two repositories, \ra and \rb, each with files of alice's, files of bob's and
// files both change; a web view of each user loads both), and their requests race round by round. A round
// has three phases, each started by both users at the same moment:
//   1. checkouts: each user checks out a list of its own files of both repositories (alice's list \ra first,
//      bob's \rb first), reserved or unreserved, and one file both change, last in the list or by a single
//      checkout of its own;
//   2. check-ins: one user checks in everything it holds at once (checkin_atomic_rpc) while the other checks
//      the shared file in alone (checkin_rpc) and then gives back its own files (an uncheckout list);
//   3. alice moves a file of \ra back and forth while bob gives back what he still holds; then alice does;
//   4. both users update their whole views (a fetch, then a commit of every item offered).
// In some rounds bob's process is killed (SIGKILL) at a random moment of its check-in phase request and
// started again while alice works on. After each phase an oracle reads the site through the stand-in in this
// process: at most one reserved checkout of a branch; every version a check-in made comes from the version
// its checkout was made from (or carries a merge arrow), so that no acknowledged check-in is lost from the
// latest version; a request of several files cut off by a kill took all of them or none; a refusal is a real
// conflict (reserved elsewhere, not the latest), never a lock time-out or a failure nobody caused; every
// version holds the text of the request told 0; every database passes SQLite's integrity check; the copy
// areas agree with their repositories, and after an update each copy area's record names what its view's
// folders hold.
//
// The rounds are drawn from a seed: TWO_USERS_SEED (default 100) replays a run, TWO_USERS_ROUNDS (default
// 8) bounds it; the seed and the round are named in every failure.
#include "server/tav/wqrpc/two_users_test_support.h"

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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
using wqrpc_test::together;
using wqrpc_test::two_users_site_head;

constexpr int kOwnFiles = 4;     // each user's own files in each repository
constexpr int kSharedFiles = 2;  // files both users change, in each repository
const char* const kRepositories[] = {"ra", "rb"};
const char* const kMoved[] = {"ra/m.txt", "ra/n.txt"};

std::string own_file(const char* repository, const std::string& login, int i) {
  return std::string(repository) + "/" + login[0] + std::to_string(i) + ".txt";
}

std::string fixture() {
  std::string xml = two_users_site_head();
  for (const char* repository : kRepositories) {
    xml += "  <vob tag=\"\\" + std::string(repository) +
           "\" kind=\"plain\" owner=\"admin\" group=\"dev\" mode=\"0775\" public=\"true\">\n";
    std::vector<std::string> names;
    for (const char* login : {"alice", "bob"})
      for (int i = 0; i < kOwnFiles; ++i) names.push_back(own_file(repository, login, i));
    for (int i = 0; i < kSharedFiles; ++i)
      names.push_back(std::string(repository) + "/s" + std::to_string(i) + ".txt");
    if (std::string(repository) == "ra") names.push_back(kMoved[0]);
    for (const std::string& name : names)
      xml += "    <element path=\"" + name.substr(3) + "\" kind=\"file\"><version><contents>" + name +
             "\n</contents></version></element>\n";
    xml += "  </vob>\n";
  }
  for (const char* login : {"alice", "bob"}) {
    xml +=
        "  <view tag=\"" + std::string(login) + "_two\" owner=\"" + login +
        "\" kind=\"web\">\n    <config-spec>select * checkedout\nselect * latest /trunk\nload ra\nload rb\n"
        "</config-spec>\n    <load scope=\"ra\"/>\n    <load scope=\"rb\"/>\n  </view>\n";
  }
  return xml + "</site>\n";
}

// One request as its client saw it.
struct Answer {
  std::string what;                // "alice: checkout_rpc (reserved)"
  std::vector<std::string> items;  // the files it names
  std::string sent;                // the text of the file a check-in of one file sent
  bool answered = false;           // false when its server went away before the whole answer
  long status = -1;
  std::string text;  // the response's last part, for the report
};

// The site as the stand-in holds it.
struct SiteState {
  struct Checkout {
    long long branch = 0, pred = 0;
    std::string view_uuid;
    bool reserved = false;
  };
  struct Version {
    long long dbid = 0, branch = 0, pred = 0;
    std::string text;
  };
  // By file ("ra/a0.txt").
  std::map<std::string, std::vector<Checkout>> checkouts;
  std::map<std::string, std::vector<Version>> versions;
  std::set<std::string> names;                         // every element's path
  std::set<std::pair<std::string, long long>> merged;  // repository, version a merge arrow points at

  bool checked_out_in(const std::string& file, const std::string& uuid, bool* reserved = nullptr) const {
    auto it = checkouts.find(file);
    if (it == checkouts.end()) return false;
    for (const Checkout& c : it->second)
      if (c.view_uuid == uuid) {
        if (reserved != nullptr) *reserved = c.reserved;
        return true;
      }
    return false;
  }
  std::vector<std::string> checked_out_files(const std::string& uuid) const {
    std::vector<std::string> out;
    for (const auto& entry : checkouts)
      if (checked_out_in(entry.first, uuid)) out.push_back(entry.first);
    return out;
  }
  // The versions of the file that `before` did not have.
  std::vector<Version> new_versions(const SiteState& before, const std::string& file) const {
    std::set<long long> old;
    auto was = before.versions.find(file);
    if (was != before.versions.end())
      for (const Version& v : was->second) old.insert(v.dbid);
    std::vector<Version> out;
    auto is = versions.find(file);
    if (is != versions.end())
      for (const Version& v : is->second)
        if (old.count(v.dbid) == 0) out.push_back(v);
    return out;
  }
};

class TwoUsersOnOneSite : public ::testing::Test {
 protected:
  struct User {
    std::string login, view, uuid;
    std::unique_ptr<KillLoopServer> server;
    long long last_call_us = 0;  // the time its last request took
  };

  static void SetUpTestSuite() { built_ = new BuiltSite(fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override {
    std::filesystem::create_directories(tmp());
    for (User* user : {&alice_, &bob_}) {
      user->view = user->login + "_two";
      on_site_home(home_.home(), [&] { user->uuid = wqrpc_test::site_view_uuid(user->view.c_str()); });
      start(*user);
    }
  }
  void TearDown() override {
    for (User* user : {&alice_, &bob_})
      if (user->server) user->server->shut_down();
  }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  std::vector<std::string> environment() const {
    return {"VCSTORE_HOME=" + home_.home(), "VCSTORE_TIME_SCALE=0.01", "TMPDIR=" + tmp()};
  }
  void start(User& user) {
    user.server.reset();
    user.server.reset(new KillLoopServer(environment(), user.login));
    ASSERT_EQ(user.server->failure(), "") << user.login;
  }

  // A request as a web client sends it (a multipart form: the request, its arguments and, when there is one,
  // the uploaded file).
  Answer send(User& user, const std::string& what, const char* rpc, const std::string& rpcargs,
              std::vector<std::string> items, const std::string* upload = nullptr) {
    Answer answer;
    answer.what = user.login + ": " + what;
    answer.items = std::move(items);
    const long long before = user.server->call_microseconds();
    answer.answered = user.server->post_form(rpc, rpcargs, upload, answer.text);
    user.last_call_us = user.server->call_microseconds() - before;
    if (answer.answered) {
      answer.status = wqrpc_test::status_code(answer.text);
      const size_t status = answer.text.find("Content-ID: Status");
      if (status != std::string::npos) answer.text = answer.text.substr(status);
    }
    return answer;
  }
  Answer checkout(User& user, const std::vector<std::string>& files, bool reserved) {
    std::string args = "ViewUuid=" + user.uuid +
                       "\nNonlatestOption=0\nUseHijack=0\nUnreserved=" + (reserved ? "0" : "1") +
                       "\nFallbackToUnreserved=0\nNotMasterOk=0\nCheckReplicationOnServer=0\n"
                       "SeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                       std::to_string(files.size()) + "\n";
    for (const std::string& file : files)
      args += "BeginItem=\nScope=" + file + "\nCurVerId=\nIsHijacked=0\nComment=raced\nActivity=\nEndItem=\n";
    return send(user,
                std::string("checkout_rpc of ") + std::to_string(files.size()) +
                    (reserved ? " (reserved)" : " (unreserved)"),
                "WQW_WQase::checkout_rpc", args, files);
  }
  Answer uncheckout(User& user, const std::vector<std::string>& files) {
    std::string args = "ViewUuid=" + user.uuid + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                       std::to_string(files.size()) + "\n";
    for (const std::string& file : files) args += "BeginItem=\nScope=" + file + "\nCurVerId=\nEndItem=\n";
    return send(user, "uncheckout_rpc of " + std::to_string(files.size()), "WQW_WQase::uncheckout_rpc", args,
                files);
  }
  Answer checkin_one(User& user, const std::string& file, const std::string& text) {
    const std::string args = "ViewUuid=" + user.uuid +
                             "\nUseCoComment=0\nComment=raced\nActivity=\nIdentical=1\nScope=" + file +
                             "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n";
    Answer answer = send(user, "checkin_rpc", "WQW_WQase::checkin_rpc", args, {file}, &text);
    answer.sent = text;
    return answer;
  }
  Answer checkin_atomic(User& user, const std::vector<std::string>& files) {
    std::string args = "ViewUuid=" + user.uuid +
                       "\nComment=raced\nIdentical=1\nNumItems=" + std::to_string(files.size()) + "\n";
    for (const std::string& file : files) args += "Scope=" + file + "\n";
    const std::string empty_bundle;
    return send(user, "checkin_atomic_rpc of " + std::to_string(files.size()),
                "WQW_WQase::checkin_atomic_rpc", args, files, &empty_bundle);
  }
  Answer move(User& user, const std::string& from, const std::string& to) {
    return send(user, "mv_rpc " + from + " to " + to, "WQW_WQase::mv_rpc",
                "ViewUuid=" + user.uuid + "\nComment=\nSrcScope=" + from + "\nDstScope=" + to + "\n", {from});
  }

  SiteState read_site() {
    SiteState state;
    on_site_home(home_.home(), [&] {
      using namespace vcstore;
      for (const char* repository : kRepositories) {
        const VobRecord vob = wqrpc_test::site_vob(("\\" + std::string(repository)).c_str());
        sqlite3* db = vob_meta_db(vob.storage).handle();
        auto name = [&](long long element) {
          return std::string(repository) + "/" + element_path(vob, element);
        };
        SqliteStmt c(db, "SELECT element, branch, pred, view_uuid, reserved FROM checkout");
        while (c.step())
          state.checkouts[name(c.int64(0))].push_back({c.int64(1), c.int64(2), c.utf8(3), c.int64(4) != 0});
        SqliteStmt v(db, "SELECT dbid, element, branch, pred FROM version");
        while (v.step())
          state.versions[name(v.int64(1))].push_back(
              {v.int64(0), v.int64(2), v.int64(3), wqrpc_test::version_text(vob, v.int64(0))});
        SqliteStmt e(db, "SELECT dbid FROM element");
        while (e.step()) state.names.insert(name(e.int64(0)));
        SqliteStmt m(db,
                     "SELECT h.to_obj FROM hyperlink h JOIN object o ON o.dbid = h.dbid "
                     "JOIN object t ON t.dbid = o.type WHERE t.name = 'Merge'");
        while (m.step()) state.merged.insert({repository, m.int64(0)});
      }
    });
    return state;
  }

  // The checks after every phase: at most one reserved checkout of a branch, every database whole, the copy
  // areas in agreement with the repositories (alice's view follows her moves; bob's may lag behind them).
  std::vector<std::string> site_problems(const SiteState& state) {
    std::vector<std::string> problems;
    for (const auto& entry : state.checkouts) {
      std::map<long long, int> reserved;
      for (const SiteState::Checkout& c : entry.second)
        if (c.reserved && ++reserved[c.branch] == 2)
          problems.push_back(entry.first + ": two reserved checkouts of one branch");
    }
    for (const std::string& p : wqrpc_test::database_problems({home_.home()})) problems.push_back(p);
    on_site_home(home_.home(), [&] {
      for (const std::string& p : wqrpc_test::copy_area_problems({alice_.view})) problems.push_back(p);
    });
    return problems;
  }

  // The own files of a user in both repositories, `first` repository's first.
  static std::vector<std::string> own_files(const std::string& login, const char* first) {
    std::vector<std::string> files;
    for (int pass = 0; pass < 2; ++pass)
      for (const char* repository : kRepositories)
        if ((std::string(repository) == first) == (pass == 0))
          for (int i = 0; i < kOwnFiles; ++i) files.push_back(own_file(repository, login, i));
    return files;
  }

  static std::string described(const Answer& a) {
    return a.what + (a.answered ? " answered " + std::to_string(a.status) + ": " + a.text.substr(0, 600)
                                : " got no answer");
  }

  void run_rounds();

  static BuiltSite* built_;
  SiteHomeCopy home_{built_->home()};
  User alice_{"alice", "", "", nullptr, 0};
  User bob_{"bob", "", "", nullptr, 0};
};

BuiltSite* TwoUsersOnOneSite::built_ = nullptr;

void TwoUsersOnOneSite::run_rounds() {
  const uint64_t seed = wqrpc_test::two_users_seed();
  const int rounds = wqrpc_test::two_users_rounds();
  std::mt19937_64 draw(seed);
  std::string moved_to = kMoved[0];  // where the moved file is now
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
    std::vector<std::string> problems;
    auto check = [&](const char* phase) {
      const SiteState state = read_site();
      for (const std::string& p : site_problems(state)) problems.push_back(std::string(phase) + ": " + p);
      return state;
    };
    // A request still unanswered after the client's 20 s waits on the other user's (each takes well under a
    // second alone): the round ends there, as that client's next answer would be this one's.
    auto hung = [&](const std::vector<const Answer*>& answers) {
      for (const Answer* a : answers)
        if (!a->what.empty() && !a->answered) problems.push_back("no answer within 20 s: " + a->what);
      EXPECT_EQ(problems, std::vector<std::string>{});
      return !problems.empty();
    };
    User* users[] = {&alice_, &bob_};
    const std::string shared =
        std::string(kRepositories[draw() % 2]) + "/s" + std::to_string(draw() % kSharedFiles) + ".txt";

    // 1. Checkouts: own lists in opposite orders, the shared file last or alone.
    struct Plan {
      bool reserved, shared_alone;
      std::vector<std::string> own;
      std::vector<Answer> answers;
    } plans[2];
    for (int u = 0; u < 2; ++u) {
      plans[u].reserved = draw() % 3 == 0;
      plans[u].shared_alone = draw() % 2 == 0;
      plans[u].own = own_files(users[u]->login, u == 0 ? "ra" : "rb");
    }
    auto check_out = [&](int u) {
      Plan& p = plans[u];
      std::vector<std::string> list = p.own;
      if (!p.shared_alone) list.push_back(shared);
      p.answers.push_back(checkout(*users[u], list, p.reserved));
      if (p.shared_alone && p.answers.back().answered)
        p.answers.push_back(checkout(*users[u], {shared}, p.reserved));
    };
    together([&] { check_out(0); }, [&] { check_out(1); });
    std::vector<const Answer*> sent;
    for (const Plan& p : plans)
      for (const Answer& a : p.answers) sent.push_back(&a);
    if (hung(sent)) return;
    const SiteState checked_out = check("checkouts");
    for (int u = 0; u < 2; ++u) {
      const User& user = *users[u];
      const User& other = *users[1 - u];
      bool other_reserved = false;
      const bool other_holds = checked_out.checked_out_in(shared, other.uuid, &other_reserved);
      const bool shared_refused_rightly = plans[u].reserved && other_holds && other_reserved;
      for (const Answer& a : plans[u].answers) {
        bool all_done = a.answered;
        for (const std::string& file : a.items) {
          if (checked_out.checked_out_in(file, user.uuid)) continue;
          all_done = false;
          if (!(file == shared && shared_refused_rightly))
            problems.push_back("checkouts: " + file +
                               " is not checked out though nobody held it reserved: " + described(a));
        }
        if (!a.answered || (a.status != 0) == all_done)
          problems.push_back("checkouts: the answer does not match what was done: " + described(a));
      }
    }

    // 2. Check-ins: one user's atomic check-in of all it holds against the other's check-in of the shared
    //    file and uncheckout of its own; in some rounds bob's process is killed during its request.
    const int atomic = static_cast<int>(draw() % 2);
    const bool kill_bob = round > 0 && draw() % 3 == 0;
    const long long kill_after_us =
        kill_bob ? static_cast<long long>(draw() % static_cast<uint64_t>(bob_.last_call_us + 1)) : 0;
    std::vector<Answer> answers[2];
    auto check_in = [&](int u) {
      User& user = *users[u];
      const std::vector<std::string> held = checked_out.checked_out_files(user.uuid);
      if (kill_bob && u == 1) user.server->kill_during_next_call(std::chrono::microseconds(kill_after_us));
      if (u == atomic) {
        answers[u].push_back(checkin_atomic(user, held));
        return;
      }
      if (std::find(held.begin(), held.end(), shared) != held.end()) {
        answers[u].push_back(
            checkin_one(user, shared, user.login + " in round " + std::to_string(round) + "\n"));
        if (!answers[u].back().answered) return;
      }
      std::vector<std::string> own = plans[u].own;
      std::reverse(own.begin(), own.end());
      answers[u].push_back(uncheckout(user, own));
    };
    together([&] { check_in(0); }, [&] { check_in(1); });
    if (kill_bob) {
      SCOPED_TRACE("bob's process killed " + std::to_string(kill_after_us) + " us into its request");
      EXPECT_EQ(bob_.server->end(20000), 128 + SIGKILL) << bob_.server->standard_error();
      start(bob_);
      if (HasFatalFailure()) return;
    }
    {
      std::vector<const Answer*> sent;
      for (int u = kill_bob ? 1 : 2; u-- > 0;)
        for (const Answer& a : answers[u]) sent.push_back(&a);
      if (hung(sent)) return;
    }
    const SiteState checked_in = check("check-ins");
    for (const auto& entry : checked_in.versions) {
      const std::string& file = entry.first;
      std::set<long long> bases;
      auto c = checked_out.checkouts.find(file);
      if (c != checked_out.checkouts.end())
        for (const SiteState::Checkout& k : c->second) bases.insert(k.pred);
      const std::vector<SiteState::Version> made = checked_in.new_versions(checked_out, file);
      for (const SiteState::Version& v : made)
        if (bases.count(v.pred) == 0 && checked_in.merged.count({file.substr(0, 2), v.dbid}) == 0)
          problems.push_back("check-ins: " + file +
                             " got a version made from a version no checkout was made from: a check-in "
                             "not made from the latest went in, and the change before it is lost");
      if (made.size() > 1)
        problems.push_back("check-ins: " + file + " got " + std::to_string(made.size()) +
                           " versions from one checkout each");
    }
    const bool shared_checked_in = !checked_in.new_versions(checked_out, shared).empty();
    for (int u = 0; u < 2; ++u) {
      bool other_reserved = false;
      const bool other_holds = checked_out.checked_out_in(shared, users[1 - u]->uuid, &other_reserved);
      for (const Answer& a : answers[u]) {
        const bool killed = kill_bob && u == 1 && !a.answered;
        const bool is_checkin = a.what.find("checkin") != std::string::npos;
        int changed = 0;
        for (const std::string& file : a.items) {
          const bool done = is_checkin ? !checked_in.new_versions(checked_out, file).empty()
                                       : !checked_in.checked_out_in(file, users[u]->uuid);
          changed += done ? 1 : 0;
        }
        const int items = static_cast<int>(a.items.size());
        if (killed) {
          // The shared file's new version may be the other user's acknowledged check-in, not this request's.
          const bool others_shared =
              std::any_of(answers[1 - u].begin(), answers[1 - u].end(), [&](const Answer& o) {
                return o.answered && o.status == 0 && o.what.find("checkin") != std::string::npos &&
                       std::find(o.items.begin(), o.items.end(), shared) != o.items.end();
              });
          const bool names_shared = std::find(a.items.begin(), a.items.end(), shared) != a.items.end();
          if (is_checkin && others_shared && names_shared && changed != items) --changed;
          if (changed != 0 && changed != items)
            problems.push_back("check-ins: a request cut off by the kill took " + std::to_string(changed) +
                               " of its " + std::to_string(items) + " files: " + described(a));
          continue;
        }
        if (a.status == 0 && changed != items)
          problems.push_back("check-ins: answered 0 but " + std::to_string(items - changed) + " of " +
                             std::to_string(items) + " files were not done: " + described(a));
        // Every version holds the text of the request told 0.
        for (const std::string& file : a.items) {
          const std::vector<SiteState::Version> made = checked_in.new_versions(checked_out, file);
          if (a.status == 0 && is_checkin && !a.sent.empty() && (made.empty() || made.back().text != a.sent))
            problems.push_back("check-ins: " + file +
                               " got no version holding the text of the request told 0: " + described(a));
        }
        if (a.status == 0) continue;
        // A check-in of the shared file may be refused as not made from the latest once the other user's
        // check-in of it went in, or for the other user's reserved checkout of it; nothing of it is done.
        const bool names_shared = std::find(a.items.begin(), a.items.end(), shared) != a.items.end();
        const bool conflict = is_checkin && names_shared &&
                              ((a.status == 100006 && shared_checked_in) ||
                               (a.status == 1038 && other_holds && other_reserved));
        if (!conflict) problems.push_back("check-ins: refused without a conflict: " + described(a));
        int taken = 0;  // the shared file's new version is the other user's
        for (const std::string& file : a.items)
          taken += file != shared && !checked_in.new_versions(checked_out, file).empty() ? 1 : 0;
        if (is_checkin && taken != 0)
          problems.push_back("check-ins: a refused check-in took " + std::to_string(taken) +
                             " files: " + described(a));
      }
    }

    // 3. alice moves a file while bob gives back what he still holds; then alice does.
    const std::string to = moved_to == kMoved[0] ? kMoved[1] : kMoved[0];
    Answer moved, given_back[2];
    together([&] { moved = move(alice_, moved_to, to); },
             [&] {
               const std::vector<std::string> held = checked_in.checked_out_files(bob_.uuid);
               if (!held.empty()) given_back[1] = uncheckout(bob_, held);
             });
    if (hung({&moved, &given_back[1]})) return;
    {
      const std::vector<std::string> held = read_site().checked_out_files(alice_.uuid);
      if (!held.empty()) given_back[0] = uncheckout(alice_, held);
    }
    if (hung({&given_back[0]})) return;
    const SiteState after = check("move and uncheckouts");
    if (!moved.answered || moved.status != 0) problems.push_back("move: " + described(moved));
    if (after.names.count(to) == 1 && after.names.count(moved_to) == 0)
      moved_to = to;
    else if (after.names.count(moved_to) != 1 || after.names.count(to) != 0)
      problems.push_back("move: the repository holds the moved file under neither or both names");
    for (int u = 0; u < 2; ++u) {
      if (!after.checked_out_files(users[u]->uuid).empty())
        problems.push_back("uncheckouts: " + users[u]->login + " still holds " +
                           after.checked_out_files(users[u]->uuid).front() +
                           (given_back[u].what.empty() ? std::string() : ": " + described(given_back[u])));
      if (!given_back[u].what.empty() && (!given_back[u].answered || given_back[u].status != 0))
        problems.push_back("uncheckouts: " + described(given_back[u]));
    }

    // 4. Both users update their whole views: each copy area's record then names what its view's folders
    //    hold (bob's takes alice's move).
    wqrpc_test::UpdateAnswer updates[2];
    together([&] { updates[0] = wqrpc_test::update_whole_view(*alice_.server, alice_.uuid); },
             [&] { updates[1] = wqrpc_test::update_whole_view(*bob_.server, bob_.uuid); });
    for (int u = 0; u < 2; ++u) {
      if (!updates[u].answered || updates[u].fetch_status != 0 || updates[u].commit_status != 0)
        problems.push_back("update: " + users[u]->login + "'s update answered " +
                           std::to_string(updates[u].fetch_status) + ", " +
                           std::to_string(updates[u].commit_status) + ": " + updates[u].text.substr(0, 600));
      on_site_home(home_.home(), [&] {
        for (const std::string& p : wqrpc_test::record_problems(users[u]->view))
          problems.push_back("update: " + p);
      });
    }

    EXPECT_EQ(problems, std::vector<std::string>{});
    if (!problems.empty()) return;  // later rounds would start from a site already wrong
  }
}

TEST_F(TwoUsersOnOneSite, RacedRequestsKeepEveryPromise) { run_rounds(); }

}  // namespace
