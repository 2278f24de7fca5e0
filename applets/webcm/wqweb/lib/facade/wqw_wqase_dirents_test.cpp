// The facade's directory listings over a copy of the listing site: light listings, full copy-area listings
// and the path components above the repositories.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_site_test_support.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

namespace {

// Sorting depends on the process locale, so SetUp changes LC_COLLATE after the base fixture is
// ready and TearDown puts "C" back before the base is torn down; otherwise later tests in the same
// process would inherit the setting. The dirents helper runs a full listing of alice_view and
// files the entries by name, so tests can pick an entry without relying on its position.
class WqwWQaseDirents : public wqw_test::ListingSite {
 protected:
  void SetUp() override {
    ListingSite::SetUp();
    std::setlocale(LC_COLLATE, "C.UTF-8");
  }
  void TearDown() override {
    std::setlocale(LC_COLLATE, "C");
    ListingSite::TearDown();
  }
  std::map<std::string, WQW_WQase::DirEntry> dirents(const char* dir, WCM_Status& status) {
    // The count starts at -1 so that a call which fails without writing it still gives zero turns
    // of the loop and an empty map.
    WQW_WQase::DirEntry* list = nullptr;
    int count = -1;
    facade_.get_dirents("alice_view", view_root().c_str(), dir, false, pool_, &list, count, status);
    std::map<std::string, WQW_WQase::DirEntry> out;
    for (int i = 0; i < count; ++i) {
      // The entry is copied as a struct, so its texts and its checkout record are still the ones
      // the facade handed out with pool_. A name listed twice would collapse into one key, so the
      // size of the map counts distinct names.
      out[list[i].name] = list[i];
    }
    return out;
  }
};

// Each shown line is name, flags and version. The flags add up: 1 for a directory, 2 for a link, 4
// for a checkout. So alink has 3, being a link whose target zdir is a directory, and it sorts
// among the directories, while flink has 2 and sorts among the files.
TEST_F(WqwWQaseDirents, LightListingPutsDirectoriesFirstThenCollationOrder) {
  WQW_WQase::SimpleDirEntry* list = nullptr;
  int count = 0;
  // The marker text shows whether the call wrote the buffer: the listing of a folder must replace
  // it, the listing of the top must not.
  char dir[1024] = "untouched";
  WCM_Status status;
  facade_.get_simple_dirents(view_root().c_str(), "/proj/src", false, pool_, &list, count, dir, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_STREQ(dir, "/proj/src");
  std::vector<std::string> shown;
  for (int i = 0; i < count; ++i) {
    // A null version becomes "-" because a std::string must not be built from a null pointer.
    shown.push_back(std::string(list[i].name) + " " + std::to_string(list[i].flags) + " " +
                    (list[i].version != nullptr ? list[i].version : "-"));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"alink 3 -> zdir", "zdir 1 /trunk/0", "A.c 0 /trunk/1",
                                             "b.c 4 /trunk/CHECKEDOUT", "flink 2 -> b.c"}));
  // Index 2 is A.c in the order checked just above, after the two directory entries.
  EXPECT_EQ(list[2].size, 6u);
  EXPECT_GT(list[2].mtime, 0);

  // The top of the view lists the repository tags and leaves `dir` alone.
  std::strcpy(dir, "untouched");
  facade_.get_simple_dirents(view_root().c_str(), "/", false, pool_, &list, count, dir, status);
  // The count is asserted before list[0] and list[1] are read. At this level the names carry a
  // leading separator, unlike the names inside a folder.
  ASSERT_EQ(count, 2) << status.text();
  EXPECT_STREQ(list[0].name, "/far");
  EXPECT_STREQ(list[1].name, "/proj");
  EXPECT_STREQ(dir, "untouched");
}

// Alice has b.c checked out from the version that was then the latest. Bob checks in a newer one,
// so the branch moves past her predecessor, and the listing of her view has to show it without any
// change on her side.
TEST_F(WqwWQaseDirents, ACheckoutBehindTheBranchNeedsAMerge) {
  act_as("bob");
  const std::string bob_b = view_root("bob_view") + "/proj/src/b.c";
  ASSERT_EQ(vcstore::checkout_path(bob_b), 0);
  // The temporary stream is closed at the end of this statement, so the new text is on disk before
  // the checkin reads the file.
  std::ofstream(bob_b) << "b two\n";
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = bob_b.c_str();
  ASSERT_EQ(cmd_checkin(&ci), 0);
  act_as("alice");
  WQW_WQase::SimpleDirEntry* list = nullptr;
  int count = 0;
  char dir[1024];
  WCM_Status status;
  facade_.get_simple_dirents(view_root().c_str(), "/proj/src", false, pool_, &list, count, dir, status);
  ASSERT_EQ(count, 5) << status.text();
  EXPECT_STREQ(list[3].name, "b.c");
  // The value is 12: 4 for the checkout, as in the plain listing, plus 8 for the merge that bob's
  // checkin has made necessary.
  EXPECT_EQ(list[3].flags, 4u | 8u);
}

// The frozen fields tell what the copy area has loaded, the unfrozen ones what the rules select
// now. For b.c they differ, predecessor against checkout; for the untouched A.c both are /trunk/1.
TEST_F(WqwWQaseDirents, FullListingCarriesRulesCheckoutsAndLoadedVersions) {
  WCM_Status status;
  std::map<std::string, WQW_WQase::DirEntry> listed = dirents("/proj/src", status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(listed.size(), 5u);
  const WQW_FsoDescription& b = listed["b.c"].description;
  EXPECT_STREQ(b.config_spec_rule, "CHECKEDOUT");
  // Asserted rather than expected, because the next check reads through the pointer.
  ASSERT_NE(b.checkout, nullptr);
  EXPECT_EQ(b.frozen_version_oid, b.checkout->predecessor_oid) << "the loaded version is the predecessor";
  EXPECT_STREQ(b.unfrozen_version, "/trunk/CHECKEDOUT");
  const WQW_FsoDescription& a = listed["A.c"].description;
  EXPECT_STREQ(a.frozen_version, "/trunk/1");
  EXPECT_STREQ(a.unfrozen_version, "/trunk/1");
  EXPECT_STREQ(a.config_spec_rule, "select * latest /trunk");
  EXPECT_EQ(a.checkout, nullptr);
  EXPECT_EQ(a.size, 6);
  EXPECT_FALSE(a.is_dir);
  // A link is described by its target: is_dir and the version /trunk/0 are those of zdir, and only
  // slink_text belongs to the link itself.
  const WQW_FsoDescription& link = listed["alink"].description;
  EXPECT_STREQ(link.slink_text, "zdir");
  EXPECT_TRUE(link.is_dir);
  EXPECT_STREQ(link.frozen_version, "/trunk/0");
  EXPECT_TRUE(listed["zdir"].description.is_dir);
}

TEST_F(WqwWQaseDirents, ALinkWhoseTargetCannotBeLookedUpStaysWithAWarning) {
  // The variable makes the named call fail with the given code. It is unset straight after the
  // listing, before any assertion can leave the test, so that the failure cannot reach later
  // tests.
  setenv("VCSTORE_FAIL", "ws_lookup_ext=1002", 1);
  WCM_Status status;
  std::map<std::string, WQW_WQase::DirEntry> listed = dirents("/proj/src", status);
  unsetenv("VCSTORE_FAIL");
  // The caller gets 1033, the code of a listing with warnings, and not the injected 1002; the
  // failing call shows only in the text.
  EXPECT_EQ(status.status(), 1033);
  EXPECT_NE(std::strstr(status.text(), "Frozen lookup of slink target failed for \"proj/src/alink\""),
            nullptr)
      << status.text();
  ASSERT_EQ(listed.count("alink"), 1u);
  EXPECT_STREQ(listed["alink"].description.slink_text, "zdir");
  EXPECT_EQ(listed.size(), 5u);
}

TEST_F(WqwWQaseDirents, AFailedDirectoryReadEndsTheListingWithItsCode) {
  // The first read is the pass over the loaded versions, the second the pass over the selected ones.
  for (const char* failing : {"view_readdir_ext=1002", "view_readdir_ext@2=1002"}) {
    SCOPED_TRACE(failing);
    setenv("VCSTORE_FAIL", failing, 1);
    WCM_Status status;
    std::map<std::string, WQW_WQase::DirEntry> listed = dirents("/proj/src", status);
    unsetenv("VCSTORE_FAIL");
    EXPECT_EQ(status.status(), 1002);
    EXPECT_NE(std::strstr(status.text(), "view_readdir_ext()"), nullptr) << status.text();
    // Even when the second pass is the one that fails, the names gathered by the first must not
    // come back as a partial listing.
    EXPECT_TRUE(listed.empty());
  }
}

TEST_F(WqwWQaseDirents, MissingSelectedVersionsDropUnloadedNamesAndEndInAWarning) {
  // A name the copy area never loaded, and rules that select nothing for it or for zdir.
  {
    // The element is made directly in the repository under the site lock, without going through a
    // view, so the copy area gets no record of new.c. The block ends the lock before the config
    // spec is set.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\proj", r));
    vcstore::make_element(r, vcstore::element_by_path(r, "src"), "new.c", vcstore::kMtypeFileElement, "alice",
                          "dev", 0644);
  }
  const std::string spec = home_ + "/spec.txt";
  // The rules name A.c, alink and flink, and the checkout rule covers b.c. That leaves zdir, which
  // is loaded, and new.c, which is not, with no version to select.
  std::ofstream(spec) << "select * checkedout\nselect */A.c latest /trunk\nselect */alink latest /trunk\n"
                         "select */flink latest /trunk\nload proj\n";
  cmd_setcs_args_t cs{};
  cs.kind = CMD_SETCS_KIND;
  cs.tag = "alice_view";
  cs.mode = 0;
  cs.file = spec.c_str();
  ASSERT_EQ(cmd_setcs(&cs), 0);
  WCM_Status status;
  std::map<std::string, WQW_WQase::DirEntry> listed = dirents("/proj/src", status);
  EXPECT_EQ(status.status(), 1033) << "failed entries leave a usable listing: " << status.text();
  EXPECT_EQ(listed.count("new.c"), 0u) << "dropped";
  EXPECT_EQ(listed.count("zdir"), 1u) << "kept with its failure";
  EXPECT_NE(std::strstr(status.text(), "Problem resolving \"new.c\""), nullptr) << status.text();
  EXPECT_NE(std::strstr(status.text(), "Problem resolving \"zdir\""), nullptr) << status.text();
  for (const auto& named : listed) {
    EXPECT_NE(named.first, ".");
    EXPECT_NE(named.first, "..");
  }
}

// Every fact of a full listing's entries, one line each.
std::string described(const std::map<std::string, WQW_WQase::DirEntry>& listed) {
  // All 16 bytes are written in decimal with a dot after each, so two identifiers give the same
  // text only when they are equal.
  auto oid = [](const SUM_Oid& id) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += std::to_string(id.bytes()[i]) + ".";
    return text;
  };
  // A null text is written as "(null)", so a listing that turns null into an empty text is noticed
  // as a difference.
  auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string("(null)"); };
  std::string out;
  // The map runs in name order, so the text compares contents and says nothing of the order in
  // which the facade listed them.
  for (const auto& named : listed) {
    const WQW_FsoDescription& d = named.second.description;
    out += named.first + " element " + oid(d.element_oid) + " frozen " + oid(d.frozen_version_oid) + " " +
           text(d.frozen_version) + " unfrozen " + oid(d.unfrozen_version_oid) + " " +
           text(d.unfrozen_version) + " rule " + text(d.config_spec_rule) + " size " +
           std::to_string(d.size) + " times " + std::to_string(d.mtime) + "/" + std::to_string(d.time2) +
           (d.is_dir ? " dir" : "") + " link " + text(d.slink_text);
    if (d.checkout != nullptr) {
      out += " checkout " + std::to_string(d.checkout->reserved) + std::to_string(d.checkout->needs_merge) +
             oid(d.checkout->predecessor_oid) + text(d.checkout->predecessor_version) + " " +
             std::to_string(d.checkout->predecessor_size);
    }
    out += "\n";
  }
  return out;
}

// Three listings of one unchanged folder are compared: one without a snapshot, the first inside a
// snapshot and a repeat inside the same one. Entries and status have to agree, so keeping what was
// read must not alter the result.
TEST_F(WqwWQaseDirents, AFolderListedWholeInOneSnapshotReadsAsEntryByEntry) {
  // A folder mixing entries of every kind: checked out here (b.c) and in another view (A.c), loaded and
  // selected by different rules (a label, a version, the latest), never loaded (new.c), links to a folder
  // and to a file.
  act_as("bob");
  ASSERT_EQ(vcstore::checkout_path(view_root("bob_view") + "/proj/src/A.c"), 0);
  act_as("alice");
  {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\proj", r));
    vcstore::make_element(r, vcstore::element_by_path(r, "src"), "new.c", vcstore::kMtypeFileElement, "alice",
                          "dev", 0644);
  }
  const std::string spec = home_ + "/spec.txt";
  std::ofstream(spec) << "select * checkedout\nselect */A.c label REL1\nselect */zdir version /trunk/0\n"
                         "select * latest /trunk\nload proj\n";
  cmd_setcs_args_t cs{};
  cs.kind = CMD_SETCS_KIND;
  cs.tag = "alice_view";
  cs.mode = 0;
  cs.file = spec.c_str();
  ASSERT_EQ(cmd_setcs(&cs), 0);

  WCM_Status one_by_one;
  const std::string expected = described(dirents("/proj/src", one_by_one));
  // These two checks keep the comparison from passing on listings that are equal only because they
  // are empty or lack the interesting entries.
  ASSERT_NE(expected.find("new.c "), std::string::npos) << expected;
  ASSERT_NE(expected.find("b.c element"), std::string::npos) << expected;
  std::string whole, again;
  WCM_Status first, second;
  {
    const VobReadSnapshot snapshot;
    whole = described(dirents("/proj/src", first));
    again = described(dirents("/proj/src", second));  // from what the first listing kept
  }
  EXPECT_EQ(whole, expected);
  EXPECT_EQ(again, expected);
  EXPECT_EQ(first.status(), one_by_one.status());
  EXPECT_STREQ(first.text(), one_by_one.text());
  EXPECT_EQ(second.status(), one_by_one.status());
}

TEST_F(WqwWQaseDirents, ChangesMadeInsideOrBetweenSnapshotsAreListed) {
  WCM_Status status;
  {
    const VobReadSnapshot snapshot;
    // This listing also gives the snapshot something to keep, without which the later check for
    // new.c would prove nothing.
    ASSERT_EQ(dirents("/proj/src", status).count("new.c"), 0u);
    // A change inside the scope ends the snapshot of what was read: the next listing sees it.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\proj", r));
    vcstore::make_element(r, vcstore::element_by_path(r, "src"), "new.c", vcstore::kMtypeFileElement, "alice",
                          "dev", 0644);
    const std::map<std::string, WQW_WQase::DirEntry> listed = dirents("/proj/src", status);
    ASSERT_EQ(listed.count("new.c"), 1u) << described(listed);
    EXPECT_STREQ(listed.at("new.c").description.unfrozen_version, "/trunk/0");
  }
  // Another connection changes the copy area's record of A.c between two listings.
  {
    const VobReadSnapshot snapshot;
    EXPECT_EQ(dirents("/proj/src", status).at("A.c").description.size, 6);
  }
  sqlite3* other = nullptr;
  // A connection of its own writes to the area database, so the code under test gets no notice of
  // the change through its own calls.
  ASSERT_EQ(sqlite3_open((view_root() + "/.vcsarea/area.db").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "UPDATE loaded SET size = 4242 WHERE path = 'proj/src/A.c'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  {
    const VobReadSnapshot snapshot;
    // The file on disk still has 6 bytes; 4242 can only come from the changed record, read afresh
    // by the new snapshot.
    EXPECT_EQ(dirents("/proj/src", status).at("A.c").description.size, 4242);
  }
}

TEST_F(WqwWQaseDirents, TagComponentsAboveTheRepositories) {
  act_as("admin");
  for (const char* tag : {"a/b", "a/c", "d"}) {
    WCM_Status made;
    facade_.create_vob("", tag, true, nullptr, pool_, made);
    ASSERT_EQ(made.status(), 0) << tag << ": " << made.text();
  }
  // The number beside each name is the expected root flag: 1 where the path down to that name is
  // itself a repository tag, 0 where it is only a component. With a/b, a/c and d made, "a" has 0
  // at the top, and below "a" both b and c have 1.
  struct Case {
    const char* prefix;
    std::map<std::string, int> roots;
  } cases[] = {
      {"", {{"a", 0}, {"d", 1}, {"far", 1}, {"proj", 1}}},
      {"a", {{"b", 1}, {"c", 1}}},
      {"\\a", {}},
      {"a/b", {}},
  };
  for (const Case& c : cases) {
    SUM_String prefix(c.prefix);
    WQW_WQase::DirEntry* list = nullptr;
    int count = -1;
    WCM_Status status;
    facade_.get_tag_component_sub_directories(prefix, pool_, &list, count, status, true);
    EXPECT_EQ(status.status(), 0) << status.text();
    std::map<std::string, int> roots;
    for (int i = 0; i < count; ++i) {
      ASSERT_NE(list[i].description.vob_info, nullptr);
      roots[list[i].name] = list[i].description.vob_info->root;
      // Of the tags listed, far is the one whose replication and visibility are checked.
      if (std::strcmp(list[i].name, "far") == 0) {
        EXPECT_EQ(list[i].description.vob_info->is_replicated, 1);
        EXPECT_EQ(list[i].description.vob_info->is_public, 0);
      }
      EXPECT_TRUE(list[i].description.is_dir);
    }
    EXPECT_EQ(roots, c.roots) << "prefix " << c.prefix;
  }
}

}  // namespace
