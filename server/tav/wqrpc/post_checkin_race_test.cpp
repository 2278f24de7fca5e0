// Two users' check-ins of one file meet through two real servers: alice checks in her 256 checkouts at once
// (the shared file first) while bob checks in his checkout of the shared file, both unreserved from the same
// version, bob's call sent a drawn moment into alice's. Whoever lands second must be refused with the merge
// to make (100006): afterwards every acknowledged check-in is the latest version or its ancestor along the
// merge that made it, never a version whose successor dropped it. The moments come from a seeded generator
// (the seed is printed; RACE_SEED replays it).
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::KillLoopServer;
using wqrpc_test::SiteHomeCopy;
using wqrpc_test::Variables;

namespace fs = std::filesystem;

constexpr int kFiles = 256;
constexpr int kRounds = 6;

std::string leaf(int i) { return "f" + std::to_string(i) + ".txt"; }

// alice's web view holds an unreserved checkout of every file of \race; bob's web view sees the same files.
std::string race_fixture() {
  std::string xml = R"(<site realm="RACE" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="alice" full-name="Alice" password="sample-alice" group="dev"/>
  <user login="bob" full-name="Bob" password="sample-bob" group="dev"/>
  <vob tag="\race" kind="plain" owner="alice" group="dev">
)";
  for (int i = 0; i < kFiles; ++i) {
    xml += "    <element path=\"" + leaf(i) + "\" kind=\"file\" mode=\"0664\"><version><contents>first " +
           std::to_string(i) + "\n</contents></version></element>\n";
  }
  xml += "  </vob>\n";
  for (const char* who : {"alice", "bob"}) {
    xml += std::string("  <view tag=\"") + who + "_race\" owner=\"" + who +
           "\" kind=\"web\">\n    <config-spec>select * checkedout\nselect * latest /trunk\nload race\n"
           "</config-spec>\n    <load scope=\"race\"/>\n  </view>\n";
  }
  return xml + "</site>\n";
}

// A request as a web client posts it: the form's fields, then the uploaded file or bundle.
struct Post {
  Variables variables;
  std::vector<std::string> body;
};

Post form(const std::string& rpc, const std::string& rpcargs, const std::string& upload) {
  const std::string b = "raceBoundary";
  auto field = [&](const std::string& name, const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  const std::string body = field("rpc", rpc) + field("rpcargs", rpcargs) + "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           upload + "\r\n--" + b + "--\r\n";
  return Post{{{"REQUEST_METHOD", "POST"},
               {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
               {"CONTENT_LENGTH", std::to_string(body.size())}},
              wqrpc_test::pieces(body, 4096)};
}

uint64_t race_seed() {
  const char* given = std::getenv("RACE_SEED");
  if (given != nullptr && *given != '\0') return std::strtoull(given, nullptr, 10);
  return (static_cast<uint64_t>(std::random_device()()) << 32) | std::random_device()();
}

class CheckinRace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { built_ = new BuiltSite(race_fixture()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override { fs::create_directories(tmp()); }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  std::string file(const char* who, int i) const {
    return home_.home() + "/views/" + who + "_race/race/" + leaf(i);
  }
  std::vector<std::string> environment() const {
    return {"VCSTORE_HOME=" + home_.home(), "VCSTORE_TIME_SCALE=0.01", "TMPDIR=" + tmp()};
  }

  // The id of the version a path names, "(none)" without one.
  static std::string version_at(const std::string& path) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    if (vob_resolve_l_vob_obj(path.c_str(), 0, &vob, &dbid) != 0) return "(none)";
    char id[1024];
    return vob_ver_get_idstr(vob, dbid, sizeof id, id) == 0 ? id : "(no id)";
  }
  // The stored contents of /trunk/<number> of file i, "(none)" without one.
  std::string stored(int i, int number) const {
    const std::string path = file("alice", i) + "^^/trunk/" + std::to_string(number);
    view_cltxt_handle_t handle = nullptr;
    const char* pname = nullptr;
    if (view_cltxt_get_handle(path.c_str(), &handle) != 0) return "(none)";
    std::string text = view_cltxt_get_pname(handle, nullptr, &pname) == 0 ? wire::read_file(pname) : "(none)";
    view_cltxt_free_handle(&handle);
    return text;
  }

  // The user's checkout of each file where it has none; the checkout of `renew` (-1: none) is cancelled and
  // made again, from the version another user's check-in added.
  void check_out(const char* who, const std::vector<int>& files, int renew) {
    wqrpc_test::on_site_home(
        home_.home(),
        [&] {
          for (int i : files) {
            const std::string path = file(who, i);
            const bool held = version_at(path) == "/trunk/CHECKEDOUT";
            if (held && i != renew) continue;
            if (held) {
              cmd_checkin_args_t un{};
              un.kind = CMD_UNCHECKOUT_KIND;
              un.path = path.c_str();
              ASSERT_EQ(cmd_uncheckout(&un), 0) << path;
            }
            ASSERT_EQ(vcstore::checkout_path(path, false), 0) << path;
          }
        },
        who);
  }

  Post alice_checkin(const std::vector<std::string>& contents) {
    std::string bundle;
    const std::string plain = home_.folder() + "/plain", packed = plain + ".gz";
    std::string rpcargs = "ViewUuid=" + view_uuid("alice_race") +
                          "\nComment=alice\nIdentical=1\nNumItems=" + std::to_string(kFiles) + "\n";
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(plain, std::ios::binary | std::ios::trunc) << contents[static_cast<size_t>(i)];
      EXPECT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
      const std::string data = wire::read_file(packed);
      bundle += std::to_string(data.size()) + "|race/" + leaf(i) + std::string(1, '\0') + data;
      rpcargs += "Scope=race/" + leaf(i) + "\n";
    }
    return form("WQW_WQase::checkin_atomic_rpc", rpcargs, bundle);
  }
  Post bob_checkin(int shared, const std::string& text) {
    return form("WQW_WQase::checkin_rpc",
                "ViewUuid=" + view_uuid("bob_race") +
                    "\nUseCoComment=0\nComment=bob\nActivity=\nIdentical=1\nScope=race/" + leaf(shared) +
                    "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\n",
                text);
  }
  std::string view_uuid(const char* tag) {
    std::string uuid;
    wqrpc_test::on_site_home(home_.home(), [&] { uuid = wqrpc_test::site_view_uuid(tag); });
    return uuid;
  }

  static BuiltSite* built_;
  SiteHomeCopy home_{built_->home()};
  // The newest version number of each file on /trunk: the fixture made /trunk/1.
  std::vector<int> newest_ = std::vector<int>(kFiles, 1);
};

BuiltSite* CheckinRace::built_ = nullptr;

// Round 0 times alice's check-in alone; each later round shares file <round> with bob.
TEST_F(CheckinRace, EveryAcknowledgedCheckinStaysAnAncestorOfTheLatest) {
  const uint64_t seed = race_seed();
  std::cout << "checkin race: RACE_SEED=" << seed << " replays it" << std::endl;
  SCOPED_TRACE("RACE_SEED=" + std::to_string(seed));
  std::mt19937_64 draw(seed);
  KillLoopServer alice(environment(), "alice");
  ASSERT_EQ(alice.failure(), "");
  KillLoopServer bob(environment(), "bob");
  ASSERT_EQ(bob.failure(), "");
  // A check-in of 256 files takes far longer than a usual call in a sanitizer build on a loaded machine.
  alice.set_reply_guard_ms(300000);
  bob.set_reply_guard_ms(300000);
  std::vector<int> all;
  for (int i = 0; i < kFiles; ++i) all.push_back(i);
  long long alone_us = 0;
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int shared = round;
    ASSERT_NO_FATAL_FAILURE(check_out("alice", all, round - 1));
    if (round > 0) {
      ASSERT_NO_FATAL_FAILURE(check_out("bob", {shared}, -1));
    }
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i)
      contents.push_back("alice round " + std::to_string(round) + " file " + std::to_string(i) + "\n");
    const std::string bobs = "bob round " + std::to_string(round) + "\n";
    const Post a = alice_checkin(contents);
    const Post b = bob_checkin(shared, bobs);

    std::string alice_reply, bob_reply;
    bool alice_answered = false, bob_answered = false;
    const auto started = std::chrono::steady_clock::now();
    std::thread alice_call([&] { alice_answered = alice.post(a.variables, a.body, alice_reply); });
    if (round > 0) {
      const auto delay = std::chrono::microseconds(static_cast<long long>(draw() % (alone_us * 7 / 10 + 1)));
      std::this_thread::sleep_for(delay);
      bob_answered = bob.post(b.variables, b.body, bob_reply);
      std::cout << "round " << round << ": bob sent " << delay.count()
                << " us into alice's call, answered after " << bob.call_microseconds() << " us in all"
                << std::endl;
    }
    alice_call.join();
    if (round == 0)
      alone_us =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
              .count();
    ASSERT_TRUE(alice_answered) << alice.standard_error();
    const long alice_status = wqrpc_test::status_code(alice_reply);
    const long bob_status = round > 0 ? (bob_answered ? wqrpc_test::status_code(bob_reply) : -2) : 100006;
    EXPECT_TRUE(alice_status == 0 || alice_status == 100006) << alice_status << " " << alice_reply;
    // bob's check-in may also be refused for waiting on alice's hold of the repository: refused all the same.
    EXPECT_TRUE(bob_status >= 0) << bob_status << " " << bob_reply;
    std::cout << "round " << round << ": alice " << alice_status << ", bob " << bob_status << std::endl;
    if (round == 0) {
      ASSERT_EQ(alice_status, 0) << alice_reply;
    }

    // Both started from /trunk/<newest> of the shared file: at most one of them may be acknowledged, and the
    // acknowledged one is the version after it (no merge arrow can make a later version hold the other).
    EXPECT_FALSE(alice_status == 0 && bob_status == 0)
        << "both check-ins of " << leaf(shared) << " were acknowledged: one of them is lost";
    wqrpc_test::on_site_home(
        home_.home(),
        [&] {
          const int before = newest_[static_cast<size_t>(shared)];
          const std::string next = stored(shared, before + 1);
          if (alice_status == 0) {
            EXPECT_EQ(next, contents[static_cast<size_t>(shared)]);
          } else if (bob_status == 0) {
            EXPECT_EQ(next, bobs);
          } else {
            EXPECT_EQ(next, "(none)");
          }
          EXPECT_EQ(stored(shared, before + 2), "(none)") << "a second version on the first";
          if (alice_status == 0 || bob_status == 0) ++newest_[static_cast<size_t>(shared)];
          if (alice_status == 0)
            for (int i = 0; i < kFiles; ++i)
              if (i != shared) ++newest_[static_cast<size_t>(i)];
        },
        "alice");
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(alice.shut_down());
  EXPECT_TRUE(bob.shut_down());
}

}  // namespace
