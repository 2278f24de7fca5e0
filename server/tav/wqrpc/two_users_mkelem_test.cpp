// Element making and view removal beside other requests, through real wqrpc processes over one copy of a
// small site (the repository \ra; web views of alice, bob and admin that load it):
//   - one user's two clients on one view: one makes elements while the other checks files out and gives them
//     back in lists; neither waits for the other until a lock wait ends, and no item fails for it;
//   - alice makes an element whose checkout trigger asks a question; while the question waits, bob changes
//     the repository;
//   - alice removes her view holding a reserved checkout: the checkout goes with it, so bob can reserve and
//     check the file in; a checkout left by a view removed before (its registry entry gone) is cancelled by
//     an administrator alone;
//   - alice's second client checks files out in a view while her first removes it: no checkout outlives the
//     view;
//   - a view holding checkouts in two repositories is removed, its server killed (-9) at moments drawn from
//     the removal's changes: the view goes with its checkouts or stays with them, and once a server started
//     again a view that is gone has no folder left (also when the kill came after the removal's commit).
// The rounds are drawn from a seed: TWO_USERS_SEED (default 100) replays a run; the seed and the round are
// named in every failure.
#include "server/tav/wqrpc/two_users_test_support.h"

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::KillLoop;
using wqrpc_test::KillLoopOptions;
using wqrpc_test::KillLoopServer;
using wqrpc_test::on_site_home;
using wqrpc_test::together;
using wqrpc_test::two_users_site_head;

constexpr int kOwnFiles = 6;      // alice's files, a0.txt ...
constexpr int kRemovedViews = 4;  // alice's views that the race removes, one a round
// The rounds of the kill loop over a view's removal: counted moments, then random ones; each removes a view
// of its own.
constexpr int kRemovalKills = 8;
constexpr int kRemovalRandomKills = 3;
constexpr int kKilledViews = kRemovalKills + kRemovalRandomKills + 1;
// The removals killed after their commit, one view each at each counted moment from the site's commit on
// (five today); a view more for the removal that counts them.
constexpr int kLateKills = 6;

std::string fixture() {
  std::string xml = two_users_site_head();
  std::vector<std::string> names{"s0.txt", "s1.txt"};
  for (int i = 0; i < kOwnFiles; ++i) names.push_back("a" + std::to_string(i) + ".txt");
  std::vector<std::string> killed;  // the files the kill loops' views hold checked out, in each repository
  for (int r = 0; r < kKilledViews + kLateKills + 1; ++r) killed.push_back("k" + std::to_string(r) + ".txt");
  std::vector<std::string> own = killed;
  own.insert(own.end(), names.begin(), names.end());
  xml += wqrpc_test::two_users_vob("ra", own) + wqrpc_test::two_users_vob("rb", killed);
  auto view = [](const std::string& tag, const std::string& owner, const std::string& inside) {
    return wqrpc_test::two_users_web_view(tag, owner, {"ra", "rb"}, inside);
  };
  xml += view("alice_two", "alice", "") + view("bob_two", "bob", "") + view("admin_two", "admin", "");
  // A view whose registry entry the test takes away, as a removal that left its checkouts took it.
  xml += view("old_view", "alice", "    <checkout path=\"ra/s1.txt\" reserved=\"true\"/>\n");
  for (int r = 0; r < kRemovedViews; ++r) xml += view("alice_r" + std::to_string(r), "alice", "");
  for (int r = 0; r < kKilledViews + kLateKills + 1; ++r)
    xml +=
        view((r < kKilledViews ? "killed_" + std::to_string(r) : "late_" + std::to_string(r - kKilledViews)),
             "alice",
             "    <checkout path=\"ra/" + killed[r] + "\" reserved=\"true\"/>\n    <checkout path=\"rb/" +
                 killed[r] + "\" reserved=\"true\"/>\n");
  return xml + "</site>\n";
}

std::string own_file(int i) { return "ra/a" + std::to_string(i) + ".txt"; }

using Answer = wqrpc_test::ClientAnswer;
using wqrpc_test::described;

class TwoUsersMakeAndRemove : public wqrpc_test::ClientsOfOneSite {
 protected:
  TwoUsersMakeAndRemove() : ClientsOfOneSite(*built_) {}
  static void SetUpTestSuite() { built_ = new BuiltSite(fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }

  Answer mkelem(Client& client, const std::string& view, const std::string& file) {
    const std::string contents = "made as " + file + "\n";
    return send(client, "mkelem_rpc " + file, "WQW_WQase::mkelem_rpc",
                "ViewUuid=" + view +
                    "\nComment=made\nActivity=\nNoCheckout=0\nCiParent=0\nFileEltype=\nScope=" + file +
                    "\nIsDir=0\n",
                &contents);
  }
  Answer checkout(Client& client, const std::string& view, const std::vector<std::string>& files) {
    std::string args =
        "ViewUuid=" + view +
        "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
        "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
        std::to_string(files.size()) + "\n";
    for (const std::string& file : files)
      args += "BeginItem=\nScope=" + file + "\nCurVerId=\nIsHijacked=0\nComment=\nActivity=\nEndItem=\n";
    return send(client, "checkout_rpc of " + std::to_string(files.size()), "WQW_WQase::checkout_rpc", args);
  }
  Answer uncheckout(Client& client, const std::string& view, const std::vector<std::string>& scopes) {
    std::string args = "ViewUuid=" + view + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                       std::to_string(scopes.size()) + "\n";
    for (const std::string& scope : scopes) args += "BeginItem=\nScope=" + scope + "\nCurVerId=\nEndItem=\n";
    return send(client, "uncheckout_rpc of " + std::to_string(scopes.size()), "WQW_WQase::uncheckout_rpc",
                args);
  }
  Answer checkin(Client& client, const std::string& view, const std::string& file) {
    const std::string text = client.login + " checked this in\n";
    return send(client, "checkin_rpc " + file, "WQW_WQase::checkin_rpc",
                "ViewUuid=" + view + "\nUseCoComment=0\nComment=\nActivity=\nIdentical=1\nScope=" + file +
                    "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n",
                &text);
  }
  Answer rmview(Client& client, const std::string& view) {
    return send(client, "rmview_rpc", "WQW_WQase::rmview_rpc", "ViewUuid=" + view + "\n");
  }

  // What the repository holds of a file ("ra/..." or "rb/..."): its latest version's id, the views checking
  // it out ("" when it is no element).
  struct FileState {
    std::string latest;
    std::vector<std::string> checked_out_in;
  };
  FileState file_state(const std::string& file) {
    FileState state;
    on_site_home(home_.home(), [&] {
      const vcstore::VobRecord vob = wqrpc_test::site_vob(("\\" + file.substr(0, 2)).c_str());
      const long long element = vcstore::element_by_path(vob, file.substr(3));
      if (element == 0) return;
      state.latest =
          vcstore::version_id(vob, vcstore::latest_version(vob, vcstore::main_branch(vob, element)));
      for (const vcstore::CheckoutRow& c : vcstore::checkouts_of(vob, element))
        state.checked_out_in.push_back(c.view_uuid);
    });
    return state;
  }

  // A view a kill loop removes is either there, with its checkouts of k<file>.txt in both repositories and
  // its copy area, or gone with both and its folder.
  bool view_is_there(const std::string& uuid) {
    bool there = false;
    on_site_home(home_.home(), [&] {
      vcstore::ViewRecord view;
      there = vcstore::find_view_by_uuid(uuid, view);
    });
    return there;
  }
  void expect_whole_or_gone(const std::string& tag, const std::string& uuid, int file) {
    const bool there = view_is_there(uuid);
    for (const char* repository : {"ra/", "rb/"}) {
      const std::string name = repository + ("k" + std::to_string(file) + ".txt");
      EXPECT_EQ(file_state(name).checked_out_in.size(), there ? 1u : 0u)
          << tag << ": " << name << (there ? ": its view is there" : ": its view is gone");
    }
    const std::string root = home_.home() + "/views/" + tag;
    EXPECT_EQ(std::filesystem::exists(root + "/.vcsarea"), there)
        << tag << (there ? ": its view is there without its copy area" : ": its view is gone");
    if (!there) {
      EXPECT_FALSE(std::filesystem::exists(root)) << tag << ": its view is gone, not its folder";
    }
  }

  static BuiltSite* built_;
};

BuiltSite* TwoUsersMakeAndRemove::built_ = nullptr;

// alice's first client makes elements one after another while her second checks her files out in a list and
// gives them back, round by round, the lists' lengths and the makings drawn from the seed. The making holds
// the copy area's record before the repository, as the lists do, and its follow-up downloads wait for the
// other client's: nothing is refused, and every made element is checked in and recorded in the copy area.
TEST_F(TwoUsersMakeAndRemove, OneUsersTwoClientsMakeElementsBesideListRequests) {
  Client& making = start("alice");
  Client& listing = start("alice");
  ASSERT_TRUE(started());
  const std::string view = uuid_of("alice_two");
  const uint64_t seed = wqrpc_test::two_users_seed();
  std::mt19937_64 draw(seed);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
    const int makings = 1 + static_cast<int>(draw() % 3);
    std::vector<std::string> files;
    for (int i = 0; i < kOwnFiles; ++i)
      if (draw() % 2 == 0 || files.empty()) files.push_back(own_file(i));
    std::vector<Answer> made, listed;
    std::vector<std::string> made_files;
    together(
        [&] {
          for (int i = 0; i < makings; ++i) {
            made_files.push_back("ra/m" + std::to_string(round) + "_" + std::to_string(i) + ".txt");
            made.push_back(mkelem(making, view, made_files.back()));
          }
        },
        [&] {
          listed.push_back(checkout(listing, view, files));
          listed.push_back(uncheckout(listing, view, files));
        });
    std::vector<std::string> problems;
    for (const Answer& a : made) {
      if (!a.answered || a.status != 0) problems.push_back(described(a));
      for (const char* text : {"Problem downloading", "busy"})
        if (a.text.find(text) != std::string::npos) problems.push_back(described(a));
    }
    for (const Answer& a : listed)
      if (!a.answered || a.status != 0) problems.push_back(described(a));
    for (const std::string& file : made_files) {
      const FileState state = file_state(file);
      if (state.latest != "/trunk/1" || !state.checked_out_in.empty())
        problems.push_back(file + " is not made and checked in: latest \"" + state.latest + "\"");
    }
    for (const std::string& file : files)
      if (!file_state(file).checked_out_in.empty()) problems.push_back(file + " is still checked out");
    for (const std::string& p : site_problems({"alice_two"})) problems.push_back(p);
    ASSERT_EQ(problems, std::vector<std::string>{});
  }
}

// Every checkout of \ra asks a question first. alice makes an element; while its checkout's question waits
// for her answer, bob makes an element of \ra, checks a file out and checks it in: none of his requests
// waits for alice's question, and hers goes on once answered.
TEST_F(TwoUsersMakeAndRemove, ElementMakingAsksItsQuestionHoldingNothing) {
  on_site_home(home_.home(), [&] {
    vcstore::make_trigger_type(wqrpc_test::site_vob("\\ra"), "ASK_CHECKOUT", VOB_TRTYPE_ON_CHECKOUT,
                               VOB_TRTYPE_PRE, VOB_TRTYPE_ASK, "May this element be checked out?");
  });
  // alice's trigger program says it was asked, then answers once told to (within a minute).
  const std::string asked = tmp() + "/asked", answer = tmp() + "/answer", program = tmp() + "/ask.sh";
  std::ofstream(program) << "#!/bin/sh\ntouch '" << asked << "'\ni=0\nwhile [ ! -e '" << answer
                         << "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  Client& alice = start("alice", {"VCSTORE_TRIGGER_PROGRAM=" + program});
  Client& bob = start("bob", {"VCSTORE_TRIGGER_PROGRAM=/bin/true"});
  ASSERT_TRUE(started());
  const std::string alice_view = uuid_of("alice_two"), bob_view = uuid_of("bob_two");
  std::future<Answer> made =
      std::async(std::launch::async, [&] { return mkelem(alice, alice_view, "ra/asked.txt"); });
  bool was_asked = false;
  for (int tries = 0; tries < 6000 && !was_asked; ++tries) {
    was_asked = std::filesystem::exists(asked);
    if (!was_asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!was_asked) std::ofstream(answer) << "";
  ASSERT_TRUE(was_asked) << "alice's question was never asked";
  const Answer bobs[] = {mkelem(bob, bob_view, "ra/bobs.txt"), checkout(bob, bob_view, {"ra/s0.txt"}),
                         checkin(bob, bob_view, "ra/s0.txt")};
  EXPECT_EQ(made.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "alice's question is still waiting for its answer";
  std::ofstream(answer) << "";
  const Answer alices = made.get();
  for (const Answer& a : bobs) EXPECT_EQ(a.status, 0) << described(a);
  EXPECT_EQ(alices.status, 0) << described(alices);
  EXPECT_EQ(file_state("ra/asked.txt").latest, "/trunk/1");
  EXPECT_EQ(file_state("ra/bobs.txt").latest, "/trunk/1");
  EXPECT_EQ(file_state("ra/s0.txt").latest, "/trunk/2");
  EXPECT_EQ(site_problems({"alice_two", "bob_two"}), std::vector<std::string>{});
}

// alice checks s0.txt out reserved and removes her view: the checkout goes with the view, and bob reserves
// the file and checks it in. old_view's entry goes as a removal that left its reserved checkout of s1.txt
// took it: the branch stays held until an administrator cancels that checkout by its name, which bob may not.
TEST_F(TwoUsersMakeAndRemove, ARemovedViewsCheckoutsGoWithIt) {
  Client& alice = start("alice");
  Client& bob = start("bob");
  Client& admin = start("admin");
  ASSERT_TRUE(started());
  const std::string alice_view = uuid_of("alice_two"), bob_view = uuid_of("bob_two");
  const std::string admin_view = uuid_of("admin_two"), old_view = uuid_of("old_view");
  {
    const Answer out = checkout(alice, alice_view, {"ra/s0.txt"});
    ASSERT_EQ(out.status, 0) << described(out);
    const Answer removed = rmview(alice, alice_view);
    ASSERT_EQ(removed.status, 0) << described(removed);
  }
  EXPECT_EQ(file_state("ra/s0.txt").checked_out_in, std::vector<std::string>{});
  for (const Answer& a : {checkout(bob, bob_view, {"ra/s0.txt"}), checkin(bob, bob_view, "ra/s0.txt")})
    EXPECT_EQ(a.status, 0) << described(a);
  EXPECT_EQ(file_state("ra/s0.txt").latest, "/trunk/2");

  on_site_home(home_.home(), [&] {
    vcstore::ViewRecord view;
    ASSERT_TRUE(vcstore::find_view_by_tag("old_view", view));
    vcstore::delete_view(view.id);
  });
  ASSERT_EQ(file_state("ra/s1.txt").checked_out_in, std::vector<std::string>{old_view});
  const std::string orphan = "ra/s1.txt^^/trunk/CHECKEDOUT";
  const Answer blocked = checkout(bob, bob_view, {"ra/s1.txt"});
  EXPECT_NE(blocked.status, 0) << "reserved by the orphan: " << described(blocked);
  const Answer refused = uncheckout(bob, bob_view, {orphan});
  EXPECT_NE(refused.status, 0) << described(refused);
  EXPECT_NE(refused.text.find("only an administrator may cancel it"), std::string::npos)
      << described(refused);
  EXPECT_EQ(file_state("ra/s1.txt").checked_out_in, std::vector<std::string>{old_view});
  const Answer cancelled = uncheckout(admin, admin_view, {orphan});
  EXPECT_EQ(cancelled.status, 0) << described(cancelled);
  EXPECT_EQ(file_state("ra/s1.txt").checked_out_in, std::vector<std::string>{});
  for (const Answer& a : {checkout(bob, bob_view, {"ra/s1.txt"}), checkin(bob, bob_view, "ra/s1.txt")})
    EXPECT_EQ(a.status, 0) << described(a);
  EXPECT_EQ(file_state("ra/s1.txt").latest, "/trunk/2");
  EXPECT_EQ(site_problems({"bob_two", "admin_two"}), std::vector<std::string>{});
}

// Round by round, alice's second client checks her files out in one of her views while her first removes
// that view, a moment drawn from the seed after: whichever lands first, the removal answers 0 and no
// checkout names a view that is gone.
TEST_F(TwoUsersMakeAndRemove, NoCheckoutOutlivesAViewRemovedBesideIt) {
  Client& removing = start("alice");
  Client& checking = start("alice");
  ASSERT_TRUE(started());
  const uint64_t seed = wqrpc_test::two_users_seed();
  std::mt19937_64 draw(seed);
  std::vector<std::string> files;
  for (int i = 0; i < kOwnFiles; ++i) files.push_back(own_file(i));
  for (int round = 0; round < kRemovedViews; ++round) {
    SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
    const std::string view = uuid_of(("alice_r" + std::to_string(round)).c_str());
    const auto delay = std::chrono::microseconds(draw() % 200000);
    Answer removed, checked;
    together(
        [&] {
          std::this_thread::sleep_for(delay);
          removed = rmview(removing, view);
        },
        [&] { checked = checkout(checking, view, files); });
    EXPECT_EQ(removed.status, 0) << described(removed);
    EXPECT_TRUE(checked.answered) << described(checked);
    for (const std::string& file : files)
      EXPECT_EQ(file_state(file).checked_out_in, std::vector<std::string>{})
          << file << "; " << described(checked);
    ASSERT_EQ(site_problems({}), std::vector<std::string>{});
  }
}

// alice removes one of her views a round, each holding a reserved checkout in \ra and one in \rb, her server
// killed at a moment drawn from the removal's changes (then at random moments of the call): after every
// restart the site is whole and each view is either gone with both its checkouts or there with both.
TEST_F(TwoUsersMakeAndRemove, AViewGoesWithItsCheckoutsOrStaysWithThemWhereverItsServerIsKilled) {
  std::vector<std::string> views;
  for (int r = 0; r < kKilledViews; ++r) views.push_back(uuid_of(("killed_" + std::to_string(r)).c_str()));
  int rounds = 0;
  KillLoop loop(KillLoopOptions{"cmd_rmview", kRemovalKills, "alice", environment(), 0, kRemovalRandomKills});
  loop.run(
      [&](KillLoopServer& client, int round) {
        rounds = round + 1;
        std::string response;
        return client.post_form("WQW_WQase::rmview_rpc", "ViewUuid=" + views[round] + "\n", nullptr,
                                response) &&
               wqrpc_test::status_code(response) == 0;
      },
      [&](KillLoopServer&, int) {
        EXPECT_EQ(site_problems({}), std::vector<std::string>{});
        for (int r = 0; r < rounds; ++r) expect_whole_or_gone("killed_" + std::to_string(r), views[r], r);
      });
}

// alice removes one of her views a round, her server killed at each counted moment after the site's commit
// that took the view away (before its repositories commit, or while its copy area goes): the next server's
// start removes what is left of the folder, as it removes a temporary view's. The moments are counted from
// that commit, so that what earlier rounds left in the repositories does not move them.
TEST_F(TwoUsersMakeAndRemove, AViewRemovalKilledAfterItsCommitLeavesNoFolderOnceAServerStarted) {
  std::vector<std::string> views;
  for (int r = 0; r <= kLateKills; ++r) views.push_back(uuid_of(("late_" + std::to_string(r)).c_str()));
  auto remove = [&](KillLoopServer& client, int r) {
    std::string response;
    return client.post_form("WQW_WQase::rmview_rpc", "ViewUuid=" + views[r] + "\n", nullptr, response) &&
           wqrpc_test::status_code(response) == 0;
  };
  std::vector<std::string> counting_environment = environment();
  counting_environment.push_back("VCSTORE_KILL_AT=multi_commit.noted@0");
  int changes = 0;
  {
    KillLoopServer counting(counting_environment, "alice");
    ASSERT_EQ(counting.failure(), "");
    ASSERT_TRUE(remove(counting, 0)) << counting.standard_error();
    changes = wqrpc_test::counted_kill_moments(counting.standard_error());
    counting.end(0);
  }
  ASSERT_GT(changes, 0) << "the removal made no change after its site's commit";
  ASSERT_LE(changes, kLateKills) << "more moments after the commit than views to remove";
  for (int r = 1; r <= changes; ++r) {
    SCOPED_TRACE("killed before change " + std::to_string(r) + " of " + std::to_string(changes) +
                 " after the commit");
    std::vector<std::string> killing_environment = environment();
    killing_environment.push_back("VCSTORE_KILL_AT=multi_commit.noted@" + std::to_string(r));
    {
      KillLoopServer killed(killing_environment, "alice");
      ASSERT_EQ(killed.failure(), "");
      remove(killed, r);
      EXPECT_EQ(killed.end(20000), 128 + SIGKILL) << killed.standard_error();
    }
    KillLoopServer next(environment(), "alice");
    ASSERT_EQ(next.failure(), "");
    EXPECT_EQ(site_problems({}), std::vector<std::string>{});
    for (int v = 0; v <= r; ++v) {
      SCOPED_TRACE("late_" + std::to_string(v));
      expect_whole_or_gone("late_" + std::to_string(v), views[v], kKilledViews + v);
      EXPECT_FALSE(view_is_there(views[v])) << "a removal killed after its commit took the view away";
    }
    next.shut_down();
  }
}

}  // namespace
