// The facade's repository lists, directory entries for tags, making and removing repositories, the
// repositories a view uses and the listing of a path, over copies of the sample site (repositories
// "\sample" and "\samplepvob") and of the listing site.
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_site_test_support.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace fs = std::filesystem;

namespace {

// Sets the collation for each test, because the lists under test are sorted with strcoll and would
// otherwise depend on the locale in force. TearDown puts "C" back, since the locale belongs to the
// whole process and would reach into later tests.
class WqwWQaseVobs : public wqweb_test::WqwSampleSite {
 protected:
  void SetUp() override {
    WqwSampleSite::SetUp();
    std::setlocale(LC_COLLATE, "C.UTF-8");
  }
  void TearDown() override {
    std::setlocale(LC_COLLATE, "C");
    WqwSampleSite::TearDown();
  }
  // Turns each record into one line of text, so that a single vector comparison covers order,
  // visibility and replication. The count starts at -1: if the facade left it alone, the loop
  // would not run.
  std::vector<std::string> tags(bool with_replication, WCM_Status& status) {
    WQW_WQase::VobTagEntry* list = nullptr;
    int count = -1;
    facade_.get_vob_tag_list(pool_, &list, count, status, with_replication);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(std::string(list[i].tag) + (list[i].is_public ? " public" : "") +
                    (list[i].is_replicated ? " replicated" : ""));
    }
    return out;
  }
  // The replica uuid text of a registered tag.
  static std::string replica_uuid(const char* tag) {
    // The text buffer is zeroed, so a tag that cannot be resolved gives an empty string; callers
    // assert that it is not empty before comparing with it.
    vob_vob_h_t vob = nullptr;
    tbs_uuid_t uuid;
    char text[TBS_UUID_STR_SIZE] = {};
    if (vob_ob_tag_to_vobh(tag, &vob) == 0 && vob_ob_get_replica_uuid(vob, &uuid) == 0) {
      tbs_uuid_to_str(&uuid, text);
    }
    return text;
  }
  // Expects the tag in its backslash form, and asks the repository library directly instead of the
  // facade, so the checks do not lean on the lists under test.
  static bool registered(const char* tag) {
    vob_vob_h_t vob = nullptr;
    return vob_ob_tag_to_vobh(tag, &vob) == 0;
  }
};

// The cases sit on both sides of the half second: 499999 stays at 10 and 500000 goes to 11. The
// last one carries past 0x7fffffff, which would overflow if the sum were made in 32 bits.
TEST(WqwWQaseEntryRecords, TimesRoundToTheNearestSecond) {
  struct Case {
    int64_t seconds, microseconds, rounded;
  } cases[] = {
      {10, 0, 10}, {10, 499999, 10}, {10, 500000, 11}, {10, 999999, 11}, {0x7fffffff, 600000, 0x80000000LL}};
  for (const Case& c : cases) {
    EXPECT_EQ(WQW_WQase::round_time(c.seconds, c.microseconds), c.rounded)
        << c.seconds << "." << c.microseconds;
  }
}

// Flags 1 and 3 both contain the directory bit, so "a" and "c" come first, although "Z" collates
// before them. Among the rest "Z" precedes "b", as capitals come before small letters in this
// locale. The test has no fixture, so it sets and restores the locale itself.
TEST(WqwWQaseEntryRecords, LightEntriesSortDirectoriesFirstThenByCollation) {
  std::setlocale(LC_COLLATE, "C.UTF-8");
  WQW_WQase::SimpleDirEntry entries[4] = {};
  const char* names[4] = {"b", "Z", "a", "c"};
  const uint32_t flags[4] = {0, 0, 1, 3};
  for (int i = 0; i < 4; ++i) {
    entries[i].name = const_cast<char*>(names[i]);
    entries[i].flags = flags[i];
  }
  std::qsort(entries, 4, sizeof entries[0], WQW_WQase::compare_simple_dirents);
  std::setlocale(LC_COLLATE, "C");
  std::vector<std::string> order;
  for (const auto& e : entries) {
    order.push_back(e.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "Z", "b"}));
}

// "Zeta" is made private and "a/b" public, without leading separators, to show that creation adds
// them and that the list gives them back as slashes. "/Zeta" sorts before "/a/b" because of its
// capital.
TEST_F(WqwWQaseVobs, TagListIsSortedWithSlashesAndVisibility) {
  WCM_Status status;
  facade_.create_vob("", "Zeta", false, nullptr, pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  facade_.create_vob("", "a/b", true, nullptr, pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_TRUE(registered("\\a\\b")) << "\"a/b\" is made as \"\\a\\b\"";
  EXPECT_EQ(tags(false, status),
            (std::vector<std::string>{"/Zeta", "/a/b public", "/sample public", "/samplepvob public"}));
  EXPECT_EQ(status.status(), 0) << status.text();
  // Asking for replication must change nothing but the mark on "/sample"; the other tags have
  // readable properties without that word and so stay in the list.
  EXPECT_EQ(tags(true, status), (std::vector<std::string>{"/Zeta", "/a/b public", "/sample public replicated",
                                                          "/samplepvob public"}));
}

TEST_F(WqwWQaseVobs, TagListWalkFailureKeepsNothingAndSaysWhy) {
  // The variable makes the registry call answer 5, here from the first batch on, so nothing has
  // been kept yet. It is unset before the remaining checks, so that it does not reach other tests
  // in the process.
  setenv("VCSTORE_FAIL", "rgy_get_entry=5", 1);
  WCM_Status status;
  EXPECT_TRUE(tags(false, status).empty());
  unsetenv("VCSTORE_FAIL");
  EXPECT_EQ(status.status(), 5);
  EXPECT_NE(std::strstr(status.text(), "Unable to get complete list of VOBs from registry server"), nullptr)
      << status.text();
}

TEST_F(WqwWQaseVobs, SimpleVobListSelectsPublicAndProjectRepositories) {
  WCM_Status made;
  facade_.create_vob("", "hidden", false, nullptr, pool_, made);
  ASSERT_EQ(made.status(), 0) << made.text();
  // The expected uuid is read through the repository handle, a different route from the registry
  // entry that the facade uses.
  const std::string pvob_uuid = replica_uuid("\\samplepvob");
  ASSERT_FALSE(pvob_uuid.empty());
  struct Case {
    int flags;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"/hidden", "/sample", "/samplepvob"}},
      {1, {"/sample", "/samplepvob"}},
      {2, {"/samplepvob"}},
      {3, {"/samplepvob"}},
  };
  for (const Case& c : cases) {
    WCM_Status status;
    WQW_WQase::SimpleDirEntry* list = nullptr;
    int count = -1;
    facade_.get_simple_vob_list(c.flags, pool_, &list, count, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back(list[i].name);
      // The fields that the facade does not fill must be zero or null, not leftovers of pool
      // memory; the uuid is expected only when the project filter is on.
      EXPECT_EQ(list[i].flags, 1u);
      EXPECT_EQ(list[i].version, nullptr);
      EXPECT_EQ(list[i].size, 0u);
      EXPECT_GT(list[i].mtime, 0);
      EXPECT_EQ(list[i].time2, 0);
      if ((c.flags & 2) != 0) {
        EXPECT_EQ(std::string(list[i].uuid != nullptr ? list[i].uuid : ""), pvob_uuid);
      } else {
        EXPECT_EQ(list[i].uuid, nullptr);
      }
    }
    EXPECT_EQ(names, c.names) << "flags " << c.flags;
  }
}

TEST_F(WqwWQaseVobs, DirectoriesForTagsStandForRepositoryRoots) {
  WQW_WQase::VobTagEntry tags[2] = {{const_cast<char*>("/sample"), true, false},
                                    {const_cast<char*>("/private"), false, false}};
  SUM_String root("C:\\views\\v");
  WQW_WQase::DirEntry* entries = nullptr;
  WCM_Status status;
  facade_.get_directories_for_vobs(2, tags, root, pool_, &entries, status);
  ASSERT_EQ(status.status(), 0);
  ASSERT_NE(entries, nullptr);
  // The root is changed in the caller's own string, so the check is made on the object that was
  // passed in.
  EXPECT_STREQ(root.string(), "C:/views/v");
  for (int i = 0; i < 2; ++i) {
    const WQW_FsoDescription& d = entries[i].description;
    EXPECT_STREQ(entries[i].name, tags[i].tag);
    EXPECT_TRUE(d.is_dir);
    EXPECT_STREQ(d.slink_text, "");
    EXPECT_EQ(d.frozen_version, nullptr);
    EXPECT_EQ(d.config_spec_rule, nullptr);
    EXPECT_TRUE(d.frozen_version_oid.is_null());
    EXPECT_EQ(d.checkout, nullptr);
    ASSERT_NE(d.vob_info, nullptr);
    EXPECT_EQ(d.vob_info->root, 1);
    EXPECT_EQ(d.vob_info->is_public, tags[i].is_public ? 1 : 0);
    EXPECT_EQ(d.vob_info->is_replicated, 0);
  }
  // The pointer starts with an invalid non-null value, so the check proves that a count of 0 still
  // writes null to the output.
  WQW_WQase::DirEntry* none = reinterpret_cast<WQW_WQase::DirEntry*>(1);
  facade_.get_directories_for_vobs(0, tags, root, pool_, &none, status);
  EXPECT_EQ(none, nullptr);
}

TEST_F(WqwWQaseVobs, ProjectRepositoryMakesAComponentOnlyWithARootPrefix) {
  act_as("admin");
  WCM_Status status;
  // A project repository is named but the prefix is empty, so the call fails with 1072 after the
  // first step has already succeeded; the tag is therefore registered all the same.
  facade_.create_vob("", "nocomp", true, "\\samplepvob", pool_, status);
  EXPECT_EQ(status.status(), 1072) << "no root prefix";
  EXPECT_NE(std::strstr(status.text(), "WQW_WQase::create_vob"), nullptr) << status.text();
  EXPECT_TRUE(registered("\\nocomp")) << "the repository is made before the prefix is checked";

  WCM_Status made;
  facade_.create_vob("/views/any", "newcomp", true, "\\samplepvob", pool_, made);
  EXPECT_EQ(made.status(), 0) << made.text();
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // Resolving the component by name within the project repository shows that the second step
  // really took place and that it bears the tag without its separator.
  EXPECT_EQ(cmd_resolve_general("component:newcomp@\\samplepvob", 0, 0, 0, &vob, &dbid, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
            0);

  WCM_Status bad;
  // Here the making of the repository itself is refused, and the message must show the tag in its
  // backslash form, as it was passed to the command.
  facade_.create_vob("", "bad name!", true, nullptr, pool_, bad);
  EXPECT_EQ(bad.status(), 1072);
  EXPECT_NE(std::strstr(bad.text(), "\\bad name!"), nullptr) << bad.text();
}

TEST_F(WqwWQaseVobs, RemoveVobRemovesOnlyARegisteredTag) {
  WCM_Status status;
  facade_.create_vob("", "mine", true, nullptr, pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  struct Case {
    const char* tag;
    const char* user;
    int code;
    bool sample_stays;
    bool mine_stays;
  } cases[] = {
      {"nothere", "alice", 1002, true, true},
      {"sample/nothere", "admin", 1002, true, true},  // begins with a registered tag: never that one
      {"/sample", "bob", 1006, true, true},
      {"mine", "bob", 1006, true, true},
      {"/mine", "alice", 0, true, false},
  };
  for (const Case& c : cases) {
    // The user is switched for each row because the outcome depends on who asks: "mine" is refused
    // to bob and then removed by alice.
    act_as(c.user);
    WCM_Status removal;
    facade_.remove_vob(c.tag, pool_, removal);
    EXPECT_EQ(removal.status(), c.code) << c.tag << ": " << removal.text();
    EXPECT_EQ(registered("\\sample"), c.sample_stays) << c.tag;
    EXPECT_EQ(registered("\\mine"), c.mine_stays) << c.tag;
  }
}

// The repository is given by its backslash tag and comes back in slash form, which shows that
// matching is done before the separators are changed. Only the one in vobs may be returned,
// although the site has two.
TEST_F(WqwWQaseVobs, TagsForGivenRepositoriesKeepRegistryOrder) {
  SUM_VobList vobs;
  SUM_Vob vob;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
  vobs.append(vob);
  WQW_WQase::VobTagEntry* list = nullptr;
  int count = -1;
  WCM_Status status;
  facade_.get_vob_tag_list_for_lbtype(pool_, vobs, &list, count, status);
  ASSERT_EQ(count, 1) << status.text();
  EXPECT_STREQ(list[0].tag, "/samplepvob");
  EXPECT_TRUE(list[0].is_public);
}

class WqwWQaseLsList : public wqw_test::ListingSite {
 protected:
  // Holds all outputs of one call. A test that lists twice uses a fresh one, so that no result of
  // the first call can pass for one of the second.
  struct Listing {
    cmd_ls_ent_s* entries = nullptr;
    int count = 0;
    char dir[1024] = {};
    WCM_Status status;
  };
  // The listing of a path below the view root.
  void ls(const std::string& rel, bool flag, Listing& out) {
    // The listing takes a writable char pointer, so the path is built in a local string whose
    // buffer can be passed.
    std::string path = view_root() + rel;
    WQW_WQaseTestAccess::get_ls_list(facade_, &path[0], flag, pool_, &out.entries, out.count, out.dir,
                                     out.status);
  }
};

// The entries are sorted here because get_ls_list does not promise an order. The folder holds
// several entries, so neither link is followed: even "alink", which points to a folder, appears
// with its own text. The checked-out "b.c" shows its checkout instead of a numbered version.
TEST_F(WqwWQaseLsList, ListsAFolderWithVersionsLinkTextsAndCheckouts) {
  Listing l;
  ls("/proj/src", false, l);
  ASSERT_EQ(l.status.status(), 0) << l.status.text();
  EXPECT_EQ(std::string(l.dir), view_root() + "/proj/src");
  std::vector<std::string> texts;
  for (int i = 0; i < l.count; ++i) {
    texts.push_back(std::string(l.entries[i].name) + " " +
                    (l.entries[i].text != nullptr ? l.entries[i].text : "-"));
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"A.c /trunk/1", "alink -> zdir", "b.c /trunk/CHECKEDOUT",
                                             "flink -> b.c", "zdir /trunk/0"}));
}

TEST_F(WqwWQaseLsList, ALinkToAFolderListsItsTargetUnderTheLinksPath) {
  Listing target;
  ls("/proj/docs_link", false, target);
  ASSERT_EQ(target.status.status(), 0) << target.status.text();
  // The folder handed back is the link's path, not that of "docs", while the one entry comes from
  // the target.
  EXPECT_EQ(std::string(target.dir), view_root() + "/proj/docs_link");
  ASSERT_EQ(target.count, 1);
  EXPECT_STREQ(target.entries[0].name, "guide.txt");

  // With the flag set, or for a link to a file, the link itself is listed.
  struct Case {
    const char* rel;
    bool flag;
    const char* name;
    const char* text;
  } cases[] = {{"/proj/docs_link", true, "docs_link", "-> docs"},
               {"/proj/src/flink", false, "flink", "-> b.c"}};
  // Each row breaks one condition for following: the first sets the flag, the second names a link
  // whose target is a file. Both must give the link itself as a single entry.
  for (const Case& c : cases) {
    Listing l;
    ls(c.rel, c.flag, l);
    ASSERT_EQ(l.count, 1) << c.rel;
    EXPECT_STREQ(l.entries[0].name, c.name);
    EXPECT_STREQ(l.entries[0].text, c.text);
  }
}

TEST_F(WqwWQaseLsList, AMissingCheckedOutFileIsMadeEmptyInsideTheCopyAreaOnly) {
  const std::string file = view_root() + "/proj/src/b.c";
  ASSERT_EQ(::unlink(file.c_str()), 0);
  Listing l;
  ls("/proj/src", false, l);
  EXPECT_EQ(l.status.status(), 0) << l.status.text();
  struct stat st;
  // lstat does not follow links, so together with S_ISREG it proves that a real file was made, not
  // something that merely leads to one.
  ASSERT_EQ(::lstat(file.c_str(), &st), 0) << "made again";
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);

  // A link put in its place (pointing out of the copy area) is never written through.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // The target does not exist, so the link is dangling. A plain creating open would follow it and
  // make the file outside the copy area, which is what the next check would notice.
  const std::string outside = home_ + "/outside.txt";
  ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0);
  Listing again;
  ls("/proj/src", false, again);
  EXPECT_FALSE(fs::exists(outside));
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  // The link must also still be there: the listing may not replace what it finds under the name.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The status must be the single "not found" code, and the text must come from the facade's own
// message, not only from the library underneath.
TEST_F(WqwWQaseLsList, MissingPathIsNotFoundWithItsText) {
  Listing l;
  ls("/proj/nothere", false, l);
  EXPECT_EQ(l.status.status(), 1002);
  EXPECT_EQ(l.count, 0);
  EXPECT_NE(std::strstr(l.status.text(), "Unable to get contents of directory"), nullptr) << l.status.text();
}

TEST_F(WqwWQaseLsList, ViewRepositoriesAreTheRootJoinedWithTheirTags) {
  char** roots = nullptr;
  int count = 0;
  WCM_Status status;
  WQW_WQaseTestAccess::get_vobs_from_view(facade_, view_root().c_str(), pool_, &roots, count, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  ASSERT_EQ(count, 1);
  // The root and the tag are joined as they are, so the backslash of the tag stays in the result.
  EXPECT_EQ(std::string(roots[0]), view_root() + "\\proj");
  // The same status object is used again, so this also shows that a failure replaces the good
  // result of the first call.
  WQW_WQaseTestAccess::get_vobs_from_view(facade_, (home_ + "/nowhere").c_str(), pool_, &roots, count,
                                          status);
  EXPECT_EQ(status.status(), 1002);
  EXPECT_NE(std::strstr(status.text(), "Unable to get view information"), nullptr) << status.text();
}

}  // namespace
