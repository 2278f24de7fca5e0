// Requests whose one change spans two repositories (bob's web view loads \one and \two: three files of the
// first, four of the second), cut off by kill -9 at moments drawn from their own changes and at random ones,
// through the real program (kill_loop_test_support.h): an atomic check-in, a list checkout and a list
// uncheckout. After every restart the site is whole and every file of the request ended alike: all checked
// in (or out, or back) or none, in both repositories.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/view/checkout_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using wqrpc_test::BuiltSite;
using wqrpc_test::KillLoop;
using wqrpc_test::KillLoopOptions;
using wqrpc_test::KillLoopServer;
using wqrpc_test::on_site_home;
using wqrpc_test::SiteHomeCopy;

namespace fs = std::filesystem;

constexpr int kFiles = 7;
constexpr int kInFirst = 3;
constexpr int kCountedKills = 8;
constexpr int kRandomKills = 4;

// File i: the first three in \one, the rest in \two.
std::string scope(int i) {
  return i < kInFirst ? "one/a" + std::to_string(i) + ".txt" : "two/b" + std::to_string(i) + ".txt";
}
std::string leaf(int i) { return scope(i).substr(4); }

std::string two_repositories() {
  std::string xml = R"(<site realm="TWO" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <user login="bob" full-name="Bob" password="sample-bob" group="dev"/>
)";
  for (const char* tag : {"one", "two"}) {
    xml += std::string("  <vob tag=\"\\") + tag + "\" kind=\"plain\" owner=\"bob\" group=\"dev\">\n";
    for (int i = 0; i < kFiles; ++i)
      if ((i < kInFirst) == (std::string(tag) == "one"))
        xml += "    <element path=\"" + leaf(i) + "\" kind=\"file\" mode=\"0664\"><version><contents>first " +
               std::to_string(i) + "\n</contents></version></element>\n";
    xml += "  </vob>\n";
  }
  return xml + R"(  <view tag="bob_two" owner="bob" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
load one
load two
</config-spec>
    <load scope="one"/>
    <load scope="two"/>
  </view>
</site>
)";
}

class MultiRepositoryKilled : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { built_ = new BuiltSite(two_repositories()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override { fs::create_directories(tmp()); }

  std::string tmp() const { return home_.folder() + "/tmp"; }
  std::string path(int i) const { return home_.home() + "/views/bob_two/" + scope(i); }
  std::vector<std::string> environment() const {
    return {"VCSTORE_HOME=" + home_.home(), "VCSTORE_TIME_SCALE=0.01", "TMPDIR=" + tmp()};
  }
  std::string uuid() {
    std::string id;
    on_site_home(home_.home(), [&] { id = wqrpc_test::site_view_uuid("bob_two"); });
    return id;
  }

  // Whether bob's view holds a checkout of each file.
  std::vector<bool> checked_out() {
    std::vector<bool> held;
    const std::string view = uuid();
    on_site_home(home_.home(), [&] {
      for (int i = 0; i < kFiles; ++i) {
        const vcstore::VobRecord vob = wqrpc_test::site_vob(i < kInFirst ? "\\one" : "\\two");
        bool mine = false;
        for (const vcstore::CheckoutRow& c :
             vcstore::checkouts_of(vob, vcstore::element_by_path(vob, leaf(i))))
          mine = mine || c.view_uuid == view;
        held.push_back(mine);
      }
    });
    return held;
  }

  // Every file checked out (`out`) with an edit of the round written into it, or none.
  void set_up(bool out, int round) {
    const std::vector<bool> held = checked_out();
    on_site_home(
        home_.home(),
        [&] {
          for (int i = 0; i < kFiles; ++i) {
            const std::string file = path(i);
            if (out && !held[static_cast<size_t>(i)]) {
              ASSERT_EQ(vcstore::checkout_path(file, false), 0) << file;
            } else if (!out && held[static_cast<size_t>(i)]) {
              cmd_checkin_args_t un{};
              un.kind = CMD_UNCHECKOUT_KIND;
              un.path = file.c_str();
              ASSERT_EQ(cmd_uncheckout(&un), 0) << file;
            }
            if (out) std::ofstream(file, std::ios::trunc) << "round " << round << " of " << scope(i) << "\n";
          }
        },
        "bob");
  }

  // The site is whole, and every file of the request ended alike.
  void check_all_or_none() {
    on_site_home(home_.home(), [&] {
      EXPECT_EQ(wqrpc_test::database_problems({home_.home()}), std::vector<std::string>{});
      EXPECT_EQ(wqrpc_test::copy_area_problems({"bob_two"}), std::vector<std::string>{});
      EXPECT_EQ(wqrpc_test::leftover_problems(home_.home(), tmp()), std::vector<std::string>{});
    });
    const std::vector<bool> held = checked_out();
    int count = 0;
    for (bool h : held) count += h ? 1 : 0;
    EXPECT_TRUE(count == 0 || count == kFiles) << count << " of " << kFiles << " files checked out";
    on_site_home(home_.home(), [&] {
      EXPECT_EQ(wqrpc_test::table_rows(vcstore::site_db().handle(), "multi_commit"), 0)
          << "a change of two repositories still noted once both were opened";
    });
  }

  void loop(const char* entry_point, const std::function<bool(KillLoopServer&, int)>& operation) {
    KillLoopOptions options{entry_point, kCountedKills, "bob", environment(), GetParam()};
    options.random_kills = kRandomKills;
    KillLoop(options).run(operation, [&](KillLoopServer&, int) { check_all_or_none(); });
  }

  std::string items(bool checkout_items) {
    std::string args;
    for (int i = 0; i < kFiles; ++i)
      args += checkout_items ? "BeginItem=\nScope=" + scope(i) +
                                   "\nCurVerId=\nIsHijacked=0\nComment=\nActivity=\nEndItem=\n"
                             : "BeginItem\nScope=" + scope(i) + "\nCurVerId=\nEndItem\n";
    return args;
  }

  static BuiltSite* built_;
  SiteHomeCopy home_{built_->home()};
};

BuiltSite* MultiRepositoryKilled::built_ = nullptr;

TEST_P(MultiRepositoryKilled, AnAtomicCheckinTakesEveryFileInBothRepositoriesOrNone) {
  const std::string view = uuid();
  loop("cmd_checkin", [&](KillLoopServer& client, int round) {
    set_up(true, round);
    std::string args = "ViewUuid=" + view + "\nComment=round " + std::to_string(round) +
                       "\nIdentical=1\nNumItems=" + std::to_string(kFiles) + "\n";
    for (int i = 0; i < kFiles; ++i) args += "Scope=" + scope(i) + "\n";
    std::string response;
    return client.ask("WQW_WQase::checkin_atomic_rpc", args, response) &&
           wqrpc_test::status_code(response) == 0;
  });
}

TEST_P(MultiRepositoryKilled, AListCheckoutChecksOutEveryFileInBothRepositoriesOrNone) {
  const std::string view = uuid();
  loop("cmd_checkout", [&](KillLoopServer& client, int round) {
    set_up(false, round);
    const std::string args =
        "ViewUuid=" + view +
        "\nNonlatestOption=3\nUseHijack=0\nUnreserved=1\nFallbackToUnreserved=0\nNotMasterOk=0"
        "\nCheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
        std::to_string(kFiles) + "\n" + items(true);
    std::string response;
    return client.ask("WQW_WQase::checkout_rpc", args, response) && wqrpc_test::status_code(response) == 0;
  });
}

TEST_P(MultiRepositoryKilled, AListUncheckoutCancelsEveryCheckoutInBothRepositoriesOrNone) {
  const std::string view = uuid();
  loop("cmd_uncheckout", [&](KillLoopServer& client, int round) {
    set_up(true, round);
    const std::string args = "ViewUuid=" + view + "\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
                             std::to_string(kFiles) + "\n" + items(false);
    std::string response;
    return client.ask("WQW_WQase::uncheckout_rpc", args, response) && wqrpc_test::status_code(response) == 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Parts, MultiRepositoryKilled, ::testing::Range(0, 2));

}  // namespace
