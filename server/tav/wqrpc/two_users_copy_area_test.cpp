// One user's clients on one web view, and the copy area's record through another user's changes, through
// real wqrpc processes over one copy of a small site (the repository \ra; web views of alice and bob that
// load it, and views of alice's that the races remove):
//   - two or three clients (each a wqrpc process of its own) check one file in at once (alone, or atomically
//     with an upload bundle), each with a text of its own: exactly one is told 0, and the version made holds
//     its text; the others' texts are in no version and not in the view;
//   - two or three clients make one new name at once, each with a text of its own: the same;
//   - one client removes a view while the other checks a file in or makes an element in it: a change that
//     landed is answered 0, one that did not is refused;
//   - bob's checked-out file that alice renames moves, with his text, to its new name at his next update;
//   - an element bob made that alice removes or moves leaves bob's record at his next update.
// Every Status 0 carries no error text (a follow-up download's own "Problem downloading" alone), and after
// every update the copy area's record names what the view's folders hold. The rounds are drawn from a seed:
// TWO_USERS_SEED (default 100) replays a run; the seed and the round are named in every failure.
#include "server/tav/wqrpc/two_users_test_support.h"

#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_model.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::KillLoopServer;
using wqrpc_test::on_site_home;
using wqrpc_test::together;
using wqrpc_test::two_users_site_head;

constexpr int kRounds = 8;         // rounds of each race of alice's clients
constexpr int kRemovedViews = 12;  // alice's views the removal race removes, one a round
constexpr int kRenamed = 4;        // bob's files alice renames, one a round

std::string fixture() {
  std::string xml = two_users_site_head();
  std::vector<std::string> files{"f.txt", "s.txt"};
  for (int i = 0; i < kRemovedViews; ++i) files.push_back("k" + std::to_string(i) + ".txt");
  for (int i = 0; i < kRenamed; ++i) files.push_back("x" + std::to_string(i) + ".txt");
  xml += wqrpc_test::two_users_vob("ra", files);
  auto view = [](const std::string& tag, const std::string& owner, const std::string& inside) {
    return wqrpc_test::two_users_web_view(tag, owner, {"ra"}, inside);
  };
  xml += view("alice_two", "alice", "") + view("bob_two", "bob", "");
  for (int i = 0; i < kRemovedViews; ++i)
    xml += view("alice_r" + std::to_string(i), "alice",
                "    <checkout path=\"ra/k" + std::to_string(i) + ".txt\" reserved=\"true\"/>\n");
  return xml + "</site>\n";
}

using Answer = wqrpc_test::ClientAnswer;
using wqrpc_test::described;

// The texts of a Status 0 but those a landed change may carry (`allowed`, the beginnings of lines): a
// follow-up download that failed once the change landed says so ("Problem downloading ..." and the failure it
// met), the status staying 0.
std::vector<std::string> error_texts_of_success(const Answer& a,
                                                const std::vector<std::string>& allowed = {}) {
  std::vector<std::string> out;
  if (!a.answered || a.status != 0) return out;
  const size_t body = a.text.find("\r\n\r\n");
  std::istringstream lines(body == std::string::npos ? std::string() : a.text.substr(body + 4));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool expected = line.empty() || line.rfind("--", 0) == 0;
    for (const std::string& start : allowed) expected = expected || line.rfind(start, 0) == 0;
    if (!expected) out.push_back(a.what + " answered 0 with: " + line);
  }
  return out;
}

class TwoClientsAndTheCopyArea : public wqrpc_test::ClientsOfOneSite {
 protected:
  TwoClientsAndTheCopyArea() : ClientsOfOneSite(*built_) {}
  static void SetUpTestSuite() { built_ = new BuiltSite(fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }

  std::string root_of(const std::string& tag) { return home_.home() + "/views/" + tag; }

  Answer checkout(Client& client, const std::string& view, const std::string& file) {
    return send(client, "checkout_rpc " + file, "WQW_WQase::checkout_rpc",
                "ViewUuid=" + view +
                    "\nNonlatestOption=0\nUseHijack=0\nUnreserved=0\nFallbackToUnreserved=0\nNotMasterOk=0\n"
                    "CheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=1\n"
                    "BeginItem=\nScope=" +
                    file + "\nCurVerId=\nIsHijacked=0\nComment=\nActivity=\nEndItem=\n");
  }
  Answer checkin(Client& client, const std::string& view, const std::string& file, const std::string& text) {
    return send(client, "checkin_rpc " + file, "WQW_WQase::checkin_rpc",
                "ViewUuid=" + view + "\nUseCoComment=0\nComment=\nActivity=\nIdentical=1\nScope=" + file +
                    "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n",
                &text);
  }
  // An atomic check-in of one file, its text in an upload bundle.
  Answer checkin_atomic(Client& client, const std::string& view, const std::string& file,
                        const std::string& text) {
    // Each client's thread packs its own bundle.
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    const std::string plain = tmp() + "/bundle_" + thread.str(), packed = plain + ".gz";
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
    std::ifstream in(packed, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    std::filesystem::remove(plain);
    std::filesystem::remove(packed);
    const std::string bundle =
        std::to_string(data.str().size()) + "|" + file + std::string(1, '\0') + data.str();
    return send(client, "checkin_atomic_rpc " + file, "WQW_WQase::checkin_atomic_rpc",
                "ViewUuid=" + view + "\nComment=\nIdentical=1\nNumItems=1\nScope=" + file + "\n", &bundle);
  }
  Answer mkelem(Client& client, const std::string& view, const std::string& file, const std::string& text) {
    return send(client, "mkelem_rpc " + file, "WQW_WQase::mkelem_rpc",
                "ViewUuid=" + view + "\nComment=\nActivity=\nNoCheckout=0\nCiParent=0\nFileEltype=\nScope=" +
                    file + "\nIsDir=0\n",
                &text);
  }
  Answer move(Client& client, const std::string& view, const std::string& from, const std::string& to) {
    return send(client, "mv_rpc " + from + " to " + to, "WQW_WQase::mv_rpc",
                "ViewUuid=" + view + "\nComment=\nSrcScope=" + from + "\nDstScope=" + to + "\n");
  }
  Answer rmname(Client& client, const std::string& view, const std::string& file) {
    return send(client, "rmname_rpc " + file, "WQW_WQase::rmname_rpc",
                "ViewUuid=" + view + "\nComment=\nNumScopes=1\nScope=" + file + "\n");
  }
  Answer rmview(Client& client, const std::string& view) {
    return send(client, "rmview_rpc", "WQW_WQase::rmview_rpc", "ViewUuid=" + view + "\n");
  }

  // What the repository holds of a file ("ra/..."): the texts of its versions, oldest first, and the views
  // holding a checkout of it; no texts when it is no element.
  struct FileState {
    std::vector<std::string> texts;
    std::vector<std::string> checked_out_in;
    std::string oid;
  };
  FileState file_state(const std::string& file) {
    FileState state;
    on_site_home(home_.home(), [&] {
      const vcstore::VobRecord vob = wqrpc_test::site_vob("\\ra");
      const long long element = vcstore::element_by_path(vob, file.substr(3));
      if (element == 0) return;
      state.oid = vcstore::object_row(vob, element).oid;
      vcstore::SqliteStmt q(vcstore::vob_meta_db(vob.storage).handle(),
                            "SELECT dbid FROM version WHERE element = ?1 ORDER BY dbid");
      q.bind(1, element);
      while (q.step()) state.texts.push_back(wqrpc_test::version_text(vob, q.int64(0)));
      for (const vcstore::CheckoutRow& c : vcstore::checkouts_of(vob, element))
        state.checked_out_in.push_back(c.view_uuid);
    });
    return state;
  }
  std::vector<std::string> record_problems(const std::string& view) {
    std::vector<std::string> problems;
    on_site_home(home_.home(), [&] { problems = wqrpc_test::record_problems(view); });
    return problems;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The clients send one change of one name at once, each with its text (`send_one` makes the request):
  // exactly one is told 0, the versions the round made hold its text alone, no refused text is in a version
  // or in the view's file, and no Status 0 carries an error text.
  void race_one_name(const std::string& file, size_t versions_before, const std::string& view,
                     const std::vector<Client*>& clients, const std::vector<std::string>& texts,
                     const std::function<Answer(Client&, const std::string&)>& send_one,
                     std::vector<std::string>& problems) {
    std::vector<Answer> answers(clients.size());
    std::vector<std::function<void()>> requests;
    for (size_t c = 0; c < clients.size(); ++c)
      requests.push_back([&, c] { answers[c] = send_one(*clients[c], texts[c]); });
    together(requests);
    std::vector<size_t> told;
    for (size_t c = 0; c < clients.size(); ++c) {
      if (!answers[c].answered) problems.push_back(described(answers[c]));
      if (answers[c].status == 0) told.push_back(c);
      for (const std::string& p : error_texts_of_success(answers[c])) problems.push_back(p);
    }
    if (told.size() != 1) {
      std::string all;
      for (const Answer& a : answers) all += "\n  " + described(a);
      problems.push_back(std::to_string(told.size()) + " told 0:" + all);
      return;
    }
    const FileState state = file_state(file);
    const std::vector<std::string> made(state.texts.begin() + std::min(versions_before, state.texts.size()),
                                        state.texts.end());
    if (made.empty() || made.back() != texts[told[0]])
      problems.push_back(file + ": the version made does not hold the text of the request told 0 (\"" +
                         texts[told[0]] +
                         "\"): " + (made.empty() ? "no version made" : "\"" + made.back() + "\""));
    const std::string on_disk = read_file(root_of(view) + "/" + file);
    for (size_t c = 0; c < clients.size(); ++c) {
      if (c == told[0]) continue;
      for (const std::string& text : state.texts)
        if (text == texts[c])
          problems.push_back(file + ": a version holds the refused request's text: " + described(answers[c]));
      if (on_disk == texts[c])
        problems.push_back(file + ": the view's file holds the refused request's text");
    }
  }
  // Two or three of alice's clients, as the seed draws, the first always among them.
  // kRounds rounds of a race of two or three of alice's clients on alice_two, the first always among them
  // (the seed draws which, and what else a round needs): `race` runs one round with the draw, the racing
  // clients and the view's uuid; the first round that fails ends the test.
  void race_rounds(const std::function<void(int, std::mt19937_64&, const std::vector<Client*>&,
                                            const std::string&)>& race) {
    Client* all[3] = {&start("alice"), &start("alice"), &start("alice")};
    ASSERT_TRUE(started());
    const std::string view = uuid_of("alice_two");
    const uint64_t seed = wqrpc_test::two_users_seed();
    std::mt19937_64 draw(seed);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
      SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
      std::vector<Client*> clients{all[0], all[1]};
      if (draw() % 2 == 0) clients.push_back(all[2]);
      race(round, draw, clients, view);
    }
  }
  static std::vector<std::string> texts_of(const std::vector<Client*>& clients, const std::string& what,
                                           int round) {
    std::vector<std::string> texts;
    for (size_t c = 0; c < clients.size(); ++c)
      texts.push_back(what + " of client " + std::to_string(c) + ", round " + std::to_string(round) + "\n");
    return texts;
  }

  static BuiltSite* built_;
};

BuiltSite* TwoClientsAndTheCopyArea::built_ = nullptr;

// alice's first client has f.txt checked out reserved; two or three of her clients check it in at once, each
// with its own text, alone or atomically with a bundle as the seed draws.
TEST_F(TwoClientsAndTheCopyArea, SeveralClientsCheckingInOneFileStoreTheTextOfTheOneToldSo) {
  race_rounds(
      [&](int round, std::mt19937_64& draw, const std::vector<Client*>& clients, const std::string& view) {
        const bool atomic = draw() % 2 == 0;
        const Answer out = checkout(*clients[0], view, "ra/f.txt");
        ASSERT_EQ(out.status, 0) << described(out);
        const size_t before = file_state("ra/f.txt").texts.size();
        std::vector<std::string> problems;
        race_one_name(
            "ra/f.txt", before, "alice_two", clients, texts_of(clients, "the text", round),
            [&](Client& client, const std::string& text) {
              return atomic ? checkin_atomic(client, view, "ra/f.txt", text)
                            : checkin(client, view, "ra/f.txt", text);
            },
            problems);
        if (!file_state("ra/f.txt").checked_out_in.empty()) problems.push_back("f.txt is still checked out");
        for (const std::string& p : site_problems({"alice_two"})) problems.push_back(p);
        ASSERT_EQ(problems, std::vector<std::string>{}) << (atomic ? "atomic check-ins" : "check-ins");
      });
}

// Two or three of alice's clients make one new name at once, each with its own text.
TEST_F(TwoClientsAndTheCopyArea, SeveralClientsMakingOneNameStoreTheTextOfTheOneToldSo) {
  race_rounds([&](int round, std::mt19937_64&, const std::vector<Client*>& clients, const std::string& view) {
    const std::string file = "ra/m" + std::to_string(round) + ".txt";
    std::vector<std::string> problems;
    race_one_name(
        file, 0, "alice_two", clients, texts_of(clients, "the new file", round),
        [&](Client& client, const std::string& text) { return mkelem(client, view, file, text); }, problems);
    for (const std::string& p : site_problems({"alice_two"})) problems.push_back(p);
    ASSERT_EQ(problems, std::vector<std::string>{});
  });
}

// alice's first client removes one of her views (holding k<i>.txt checked out) a moment drawn from the seed
// after her second client starts to check that file in, or to make an element, in it: the removal is answered
// 0, and the other request is answered 0 exactly when its change landed.
TEST_F(TwoClientsAndTheCopyArea, AChangeThatLandedBesideAViewsRemovalIsAnsweredAsLanded) {
  Client& removing = start("alice");
  Client& changing = start("alice");
  ASSERT_TRUE(started());
  const uint64_t seed = wqrpc_test::two_users_seed();
  std::mt19937_64 draw(seed);
  for (int round = 0; round < kRemovedViews; ++round) {
    SCOPED_TRACE("TWO_USERS_SEED=" + std::to_string(seed) + " replays it; round " + std::to_string(round));
    const std::string tag = "alice_r" + std::to_string(round);
    const std::string view = uuid_of(tag);
    const bool making = round % 2 == 1;
    const std::string file =
        making ? "ra/n" + std::to_string(round) + ".txt" : "ra/k" + std::to_string(round) + ".txt";
    const std::string text = "landed in round " + std::to_string(round) + "\n";
    const auto delay = std::chrono::microseconds(draw() % 150000);
    Answer removed, changed;
    together(
        [&] {
          std::this_thread::sleep_for(delay);
          removed = rmview(removing, view);
        },
        [&] { changed = making ? mkelem(changing, view, file, text) : checkin(changing, view, file, text); });
    std::vector<std::string> problems;
    if (removed.status != 0) problems.push_back(described(removed));
    const FileState state = file_state(file);
    const bool landed = !state.texts.empty() && state.texts.back() == text;
    if (!changed.answered || (changed.status == 0) != landed)
      problems.push_back(std::string(landed ? "landed" : "did not land") + ", but " + described(changed));
    // A download that meets the view gone says so, and the change that the copy area could not follow, the
    // status staying 0.
    const std::string call = making ? "cmd_utl_mkelem" : "cmd_checkin";
    for (const std::string& p : error_texts_of_success(
             changed, {"Problem downloading ", "Unable to open view \"" + root_of(tag) + "\"",
                       call + ": the change was made; the copy area follows it"}))
      problems.push_back(p);
    if (!landed && making && !state.texts.empty()) problems.push_back(file + " was made with another text");
    for (const std::string& p : site_problems({})) problems.push_back(p);
    ASSERT_EQ(problems, std::vector<std::string>{});
  }
}

// bob has x<i>.txt checked out reserved, his own text in his view's file (as a merge leaves it); alice
// renames it; bob's whole-view update moves his record and his file to the new name with his text, whether or
// not his clients had loaded the old name by an update before.
TEST_F(TwoClientsAndTheCopyArea, AnUpdateMovesACheckoutAnotherUserRenamedWithItsText) {
  Client& alice = start("alice");
  Client& bob = start("bob");
  ASSERT_TRUE(started());
  const std::string alice_view = uuid_of("alice_two"), bob_view = uuid_of("bob_two");
  for (int round = 0; round < kRenamed; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string x = "ra/x" + std::to_string(round) + ".txt",
                      y = "ra/y" + std::to_string(round) + ".txt";
    if (round % 2 == 1) {
      const wqrpc_test::UpdateAnswer loaded = wqrpc_test::update_whole_view(*bob.server, bob_view);
      ASSERT_EQ(loaded.commit_status, 0) << loaded.text;
    }
    const Answer out = checkout(bob, bob_view, x);
    ASSERT_EQ(out.status, 0) << described(out);
    const std::string bobs_text = "bob's work on " + x + "\n";
    const std::string bobs_file = root_of("bob_two") + "/" + x;
    std::ofstream(bobs_file, std::ios::binary | std::ios::trunc) << bobs_text;
    const Answer moved = move(alice, alice_view, x, y);
    ASSERT_EQ(moved.status, 0) << described(moved);
    const wqrpc_test::UpdateAnswer update = wqrpc_test::update_whole_view(*bob.server, bob_view);
    EXPECT_EQ(update.fetch_status, 0) << update.text;
    EXPECT_EQ(update.commit_status, 0) << update.text;
    EXPECT_EQ(record_problems("bob_two"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(bobs_file));
    EXPECT_EQ(read_file(root_of("bob_two") + "/" + y), bobs_text) << "bob's text goes with his checkout";
    EXPECT_EQ(file_state(y).checked_out_in, std::vector<std::string>{bob_view});
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_EQ(site_problems({"alice_two", "bob_two"}), std::vector<std::string>{});
}

// bob makes an element in his view; alice removes it, or moves it, through hers: bob's next whole-view update
// takes its name out of his record (and a move's new name in). A later move through bob's view onto the freed
// name keeps his record true.
TEST_F(TwoClientsAndTheCopyArea, AnUpdateForgetsAnElementTheUserMadeThatAnotherRemovedOrMoved) {
  Client& alice = start("alice");
  Client& bob = start("bob");
  ASSERT_TRUE(started());
  const std::string alice_view = uuid_of("alice_two"), bob_view = uuid_of("bob_two");
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string made = "ra/b" + std::to_string(round) + ".txt";
    const Answer making = mkelem(bob, bob_view, made, "bob made " + made + "\n");
    ASSERT_EQ(making.status, 0) << described(making);
    const wqrpc_test::UpdateAnswer seen = wqrpc_test::update_whole_view(*alice.server, alice_view);
    ASSERT_EQ(seen.commit_status, 0) << seen.text;
    const bool moving = round % 2 == 1;
    const Answer changed = moving ? move(alice, alice_view, made, "ra/c" + std::to_string(round) + ".txt")
                                  : rmname(alice, alice_view, made);
    ASSERT_EQ(changed.status, 0) << described(changed);
    for (int update = 0; update < 2; ++update) {
      const wqrpc_test::UpdateAnswer answer = wqrpc_test::update_whole_view(*bob.server, bob_view);
      EXPECT_EQ(answer.commit_status, 0) << answer.text;
      EXPECT_EQ(record_problems("bob_two"), std::vector<std::string>{}) << "update " << update;
    }
    // The freed name takes another element through bob's view.
    const std::string other = "ra/s" + std::string(round == 0 ? "" : std::to_string(round)) + ".txt";
    const Answer onto = move(bob, bob_view, other, made);
    ASSERT_EQ(onto.status, 0) << described(onto);
    const Answer back = move(bob, bob_view, made, "ra/s" + std::to_string(round + 1) + ".txt");
    ASSERT_EQ(back.status, 0) << described(back);
    const wqrpc_test::UpdateAnswer after = wqrpc_test::update_whole_view(*bob.server, bob_view);
    EXPECT_EQ(after.commit_status, 0) << after.text;
    EXPECT_EQ(record_problems("bob_two"), std::vector<std::string>{});
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_EQ(site_problems({"bob_two"}), std::vector<std::string>{});
}

}  // namespace
