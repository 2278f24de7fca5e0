// Requests whose one change spans two repositories (bob's web view loads \one and \two: three files of the
// first, four of the second), cut off by kill -9 at moments drawn from their own changes and at random ones,
// through the real program (kill_loop_test_support.h): an atomic check-in, a list checkout and a list
// uncheckout. After every restart the site is whole and every file of the request ended alike: all checked
// in (or out, or back) or none, in both repositories. A kill aimed at the one moment between the
// repositories' commits (the site's note and the first repository committed, the second not) leaves the
// change for the next opening to finish.
#include "server/tav/wqrpc/kill_loop_test_support.h"

#include "platform/vcstore/base/tbs_status_codes.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The rows of a table of a database file read as it is on the disk (the stand-in's opening would settle it).
long long rows_on_disk(const std::string& file, const std::string& sql, const std::string& value) {
  auto db = storecommon::SqliteDb::open(file, false);
  storecommon::SqliteStmt q(db->handle(), sql.c_str());
  if (!value.empty()) q.bind_utf8(1, value);
  return q.step() ? q.int64(0) : -1;
}

// A list checkout of every file, or an atomic check-in of every file, killed once the site noted the change
// and the first repository committed it, before the second did (the kill aid's moment
// `multi_commit.between`).
class KilledBetweenRepositories : public MultiRepositoryKilled {
 protected:
  // The atomic check-in of every file, or the list checkout of every file; false when the server went away.
  void SetUp() override {
    MultiRepositoryKilled::SetUp();
    view_ = uuid();
  }

  bool request(bool checkin, std::string& response, KillLoopServer& client) {
    const std::string& view = view_;
    if (checkin) {
      std::string args =
          "ViewUuid=" + view + "\nComment=between\nIdentical=1\nNumItems=" + std::to_string(kFiles) + "\n";
      for (int i = 0; i < kFiles; ++i) args += "Scope=" + scope(i) + "\n";
      return client.ask("WQW_WQase::checkin_atomic_rpc", args, response);
    }
    const std::string args =
        "ViewUuid=" + view +
        "\nNonlatestOption=3\nUseHijack=0\nUnreserved=1\nFallbackToUnreserved=0\nNotMasterOk=0"
        "\nCheckReplicationOnServer=0\nSeriesId=\nSeriesIsFirst=0\nSeriesIsLast=0\nNumItems=" +
        std::to_string(kFiles) + "\n" + items(true);
    return client.ask("WQW_WQase::checkout_rpc", args, response);
  }

  // The request, killed between the repositories' commits.
  void kill_between(bool checkin) {
    std::vector<std::string> killed = environment();
    killed.push_back("VCSTORE_KILL_AT=multi_commit.between@1");
    KillLoopServer client(killed, "bob");
    ASSERT_EQ(client.failure(), "");
    std::string response;
    EXPECT_FALSE(request(checkin, response, client)) << "the server answered: " << response;
    ASSERT_EQ(client.end(20000), 128 + SIGKILL) << client.standard_error();
  }

  // The files of the repository of that tag that bob's view holds checked out, as its file is on the disk.
  long long checkouts_on_disk(const std::string& tag) {
    auto db = storecommon::SqliteDb::open(home_.home() + "/site.db", false);
    storecommon::SqliteStmt q(db->handle(), "SELECT storage FROM vob WHERE tag = ?1");
    q.bind_utf8(1, tag);
    if (!q.step()) return -1;
    return rows_on_disk(home_.home() + "/" + q.utf8(0) + "/meta.db",
                        "SELECT count(*) FROM checkout WHERE view_uuid = ?1", view_);
  }
  static long long files_in(const std::string& tag) { return tag == "\\one" ? kInFirst : kFiles - kInFirst; }

  // The tag of the repository that lacks the change after the kill (its files keep their checkouts, or
  // still have none), the other having taken it; empty, with a failure, when the kill left anything else.
  std::string lacking_the_change(bool checkin) {
    EXPECT_EQ(rows_on_disk(home_.home() + "/site.db", "SELECT count(*) FROM multi_commit", ""), 2)
        << "the site notes the change for both repositories";
    std::vector<std::string> lacking;
    for (const std::string tag : {"\\one", "\\two"}) {
      const long long held = checkouts_on_disk(tag);
      EXPECT_TRUE(held == 0 || held == files_in(tag)) << tag << ": " << held;
      if ((held == 0) != checkin) lacking.push_back(tag);
    }
    EXPECT_EQ(lacking.size(), 1u);
    return lacking.size() == 1 ? lacking.front() : std::string();
  }

  std::string view_;  // bob's view's uuid
};

// The restarted server's next request (the opposite one, over every file), which opens both repositories,
// finds every file changed, and so does every later opening.
TEST_P(KilledBetweenRepositories, TheNextOpeningFinishesTheChangeInTheOtherRepository) {
  const bool checkin = GetParam() == 0;
  set_up(checkin, 1);
  kill_between(checkin);
  if (HasFatalFailure()) return;
  lacking_the_change(checkin);
  {
    KillLoopServer client(environment(), "bob");
    ASSERT_EQ(client.failure(), "");
    std::string response;
    ASSERT_TRUE(request(!checkin, response, client));
    EXPECT_EQ(wqrpc_test::status_code(response), 0) << response;
    EXPECT_EQ(rows_on_disk(home_.home() + "/site.db", "SELECT count(*) FROM multi_commit", ""), 0);
    EXPECT_TRUE(client.shut_down());
  }
  check_all_or_none();
  const std::vector<bool> held = checked_out();
  EXPECT_EQ(std::count(held.begin(), held.end(), true), checkin ? kFiles : 0);
}

// 0: an atomic check-in; 1: a list checkout.
INSTANTIATE_TEST_SUITE_P(Operations, KilledBetweenRepositories, ::testing::Range(0, 2));

// A process that opened both repositories before the kill, and so never opens them again, writes the one
// that lacks the change: the change lands there first, in the write's own transaction. A file's own
// checkout or cancellation there decides from it (the checked-in file is no longer checked out: 1002; the
// file of the list checkout is checked out already: 1072) and changes nothing; a change of an element's
// protection (a change of the repository's metadata) lands beside it.
class WrittenAfterAKillBetweenRepositories : public KilledBetweenRepositories {};

TEST_P(WrittenAfterAKillBetweenRepositories, TheWriteFindsTheChangeLanded) {
  const bool checkin = GetParam() / 2 == 0;
  const bool own_checkout = GetParam() % 2 == 0;
  set_up(checkin, 1);
  on_site_home(
      home_.home(),
      [&] {
        const vcstore::VobRecord one = wqrpc_test::site_vob("\\one"), two = wqrpc_test::site_vob("\\two");
        kill_between(checkin);
        if (HasFatalFailure()) return;
        const std::string tag = lacking_the_change(checkin);
        if (tag.empty()) return;
        const int file = tag == "\\one" ? 0 : kFiles - 1;
        const vcstore::VobRecord& vob = tag == "\\one" ? one : two;
        if (own_checkout && checkin) {
          cmd_checkin_args_t un{};
          un.kind = CMD_UNCHECKOUT_KIND;
          const std::string at = path(file);
          un.path = at.c_str();
          EXPECT_EQ(cmd_uncheckout(&un), TBS_ST_NOT_FOUND);
        } else if (own_checkout) {
          EXPECT_EQ(vcstore::checkout_path(path(file), false), TBS_ST_INVALID);
        } else {
          const long long element = vcstore::element_by_path(vob, leaf(file));
          EXPECT_EQ(vob_obj_protect(vcstore::vob_handle_of(vob), static_cast<vob_dbid_t>(element), 0, 0, 0,
                                    -1, -1, 0111, 0, nullptr, nullptr),
                    0);
        }
        EXPECT_EQ(checkouts_on_disk(tag), checkin ? 0 : files_in(tag)) << tag << " still lacks the change";
      },
      "bob");
  {
    // The restarted server sweeps what the killed one left.
    KillLoopServer client(environment(), "bob");
    ASSERT_EQ(client.failure(), "");
    EXPECT_TRUE(client.shut_down());
  }
  check_all_or_none();
  const std::vector<bool> held = checked_out();
  EXPECT_EQ(std::count(held.begin(), held.end(), true), checkin ? 0 : kFiles);
}

// The atomic check-in (0, 1) or the list checkout (2, 3) killed; the file's own checkout or cancellation
// (0, 2) or a change of the element's protection (1, 3) after it.
INSTANTIATE_TEST_SUITE_P(Writes, WrittenAfterAKillBetweenRepositories, ::testing::Range(0, 4));

}  // namespace
