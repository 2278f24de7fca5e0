#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/view/ws_load.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class Ws : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    root_ = home_ + "/area";
    ASSERT_EQ(make_view("area", root_, false), 0);
  }
  static std::vector<std::string> scopes_of(const std::string& path) {
    ws_handle_t h = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(ws_get_handle(path.c_str(), 0, &h), 0);
    char** scopes = nullptr;
    int count = 0;
    EXPECT_EQ(ws_get_scopes(h, &scopes, &count), 0);
    for (int i = 0; i < count; ++i) out.push_back(scopes[i]);
    ws_free_scopes(scopes, count);
    ws_free_handle(h);
    return out;
  }
  std::string root_;
};

TEST_F(Ws, ScopesReplacedInOneProcessAreReadInAnother) {
  int child = in_other_process([&] {
    ws_handle_t h = nullptr;
    if (ws_get_handle(root_.c_str(), 0, &h)) return 1;
    const char* scopes[] = {"src\\lib", "doc/", "src\\lib"};
    int code = ws_replace_scopes(h, scopes, 3, 1);
    ws_free_handle(h);
    return code;
  });
  ASSERT_EQ(child, 0);
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"src/lib", "doc"}));
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  for (const char* bad : {"../out", "/etc", "a/../../b", ".."}) {
    const char* one[] = {bad};
    EXPECT_EQ(ws_replace_scopes(h, one, 1, 0), 1072) << bad;
  }
  ws_free_handle(h);
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"src/lib", "doc"})) << "refusals change nothing";
}

// An area whose metadata file lacks the schema's mark (made before it, or by an older schema) gets its
// tables back on the next open; a marked file keeps what it holds.
TEST_F(Ws, AnAreaFileWithoutTheSchemaMarkIsBroughtUpToDate) {
  const std::string file = root_ + "/.vcsarea/area.db";
  {
    auto db = storecommon::SqliteDb::open(file, false);
    db->exec_script("DROP TABLE loaded; PRAGMA user_version = 0;");
  }
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  int loaded = -1;
  EXPECT_EQ(ws_get_num_loaded(h, &loaded), 0);
  EXPECT_EQ(loaded, 0);
  const char* scopes[] = {"doc"};
  EXPECT_EQ(ws_replace_scopes(h, scopes, 1, 0), 0);
  ws_free_handle(h);
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"doc"}));
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"doc"})) << "a second open keeps the scopes";
}

// The view's config spec holds the load rules: the scopes written through the copy area are its load rules,
// after its other lines, and rules set in the spec are the copy area's scopes.
TEST_F(Ws, TheScopesAreTheLoadRulesOfTheViewsConfigSpec) {
  ViewRecord view;
  ASSERT_TRUE(find_view_by_tag("area", view));
  const std::string rules = view.config_spec;
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  const char* scopes[] = {"src\\lib", "my notes", "doc/"};
  ASSERT_EQ(ws_replace_scopes(h, scopes, 3, 0), 0);
  ASSERT_TRUE(find_view_by_tag("area", view));
  EXPECT_EQ(view.config_spec, rules + "load src\\lib\nload \"my notes\"\nload doc\n");
  const char* more[] = {"doc", "extra"};
  ASSERT_EQ(ws_add_scopes(h, more, 2), 0);
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"src/lib", "my notes", "doc", "extra"}));
  update_view_config_spec(view.id, "select * latest /trunk\nload \\top\\x\n# load no\n");
  EXPECT_EQ(scopes_of(root_), std::vector<std::string>{"top/x"});
  // A scope no load rule can hold is refused, and the rules stay.
  for (const char* bad : {"a\"b", "a#b", "a\nselect * latest /trunk/0", ""}) {
    const char* one[] = {bad};
    EXPECT_EQ(ws_replace_scopes(h, one, 1, 0), 1072) << bad;
  }
  EXPECT_EQ(scopes_of(root_), std::vector<std::string>{"top/x"});
  ws_free_handle(h);
}

// An area file of the schema that kept the scopes in a table of its own: a view spec without load rules takes
// them, one with load rules keeps its own, and the table goes.
TEST_F(Ws, ScopesOfTheOldTableMoveIntoASpecWithoutLoadRules) {
  ASSERT_EQ(make_view("second", home_ + "/second", false), 0);
  ViewRecord second;
  ASSERT_TRUE(find_view_by_tag("second", second));
  update_view_config_spec(second.id, "select * latest /trunk\nload own\n");
  for (const std::string& root : {root_, home_ + "/second"}) {
    auto db = storecommon::SqliteDb::open(root + "/.vcsarea/area.db", false);
    db->exec_script(
        "CREATE TABLE scope (pos INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
        "INSERT INTO scope (path) VALUES ('sample/src'), ('sample/docs'); PRAGMA user_version = 1;");
  }
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"sample/src", "sample/docs"}));
  EXPECT_EQ(scopes_of(home_ + "/second"), std::vector<std::string>{"own"});
  for (const std::string& root : {root_, home_ + "/second"}) {
    auto db = storecommon::SqliteDb::open(root + "/.vcsarea/area.db", false);
    SqliteStmt q(db->handle(), "SELECT count(*) FROM sqlite_master WHERE name = 'scope'");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 0) << root;
  }
}

TEST_F(Ws, AnyPathInsideFindsTheAreaAndLinksAreNotFollowed) {
  std::filesystem::create_directories(root_ + "/a/b");
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle((root_ + "/a/b").c_str(), 1, &h), 0);
  EXPECT_EQ(std::string(ws_get_pname(h)), root_);
  ws_free_handle(h);
  EXPECT_EQ(ws_get_handle((root_ + "/a/b").c_str(), 0, &h), 1002) << "flag 0 wants the root";
  EXPECT_EQ(ws_get_handle((root_ + "/a/../..").c_str(), 1, &h), 1002);

  // A folder that names another copy area's metadata by a link is no copy area.
  std::string fake = home_ + "/fake";
  std::filesystem::create_directories(fake);
  std::filesystem::create_directory_symlink(root_ + "/.vcsarea", fake + "/.vcsarea");
  EXPECT_EQ(ws_get_handle(fake.c_str(), 0, &h), 1002);
}

// A path finds its area whether it is written clean or with ".", "..", doubled, trailing or "\\" separators,
// inside a read snapshot scope (where the look-ups are kept) and outside one.
TEST_F(Ws, EverySpellingOfAPathFindsTheSameArea) {
  std::filesystem::create_directories(root_ + "/a/b");
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {root_ + "/a/b", true},           {root_ + "/a/./b", true},
      {root_ + "//a/b", true},          {root_ + "/a/b/", true},
      {root_ + "/a/b/..", true},        {root_ + "\\a\\b", true},
      {root_ + "/a/b/../../..", false}, {root_ + "/../area/a", true},
      {root_ + "/a/b/.", true},         {home_, false},
  };
  for (bool in_scope : {false, true}) {
    std::unique_ptr<VobReadSnapshot> snapshot(in_scope ? new VobReadSnapshot : nullptr);
    for (const Case& c : cases)
      EXPECT_EQ(find_copy_area_root(c.path, false), c.inside ? root_ : std::string())
          << c.path << " " << in_scope;
  }
}

// Anyone opens and reads alice's area; only she and an administrator change it (1006 for bob, nothing
// changed).
TEST_F(Ws, OnlyTheViewsOwnerOrAnAdministratorChangesItsArea) {
  const char* scopes[] = {"src"};
  const struct {
    const char* login;
    int code;
  } cases[] = {{"bob", 1006}, {"alice", 0}, {"admin", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    act_as(c.login);
    ws_handle_t h = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    char** read = nullptr;
    int count = 0;
    EXPECT_EQ(ws_get_scopes(h, &read, &count), 0);
    ws_free_scopes(read, count);
    EXPECT_EQ(ws_add_scopes(h, scopes, 1), c.code);
    EXPECT_EQ(ws_replace_scopes(h, scopes, 1, 0), c.code);
    int session = 0;
    EXPECT_EQ(view_ws_begin_load_session(h, 0, &session), c.code);
    if (c.code == 0) {
      EXPECT_EQ(view_ws_end_load_session(h, session, 1), 0);
    }
    ws_free_handle(h);
    if (c.code != 0) {
      EXPECT_EQ(scopes_of(root_), std::vector<std::string>{});
    }
    act_as("alice");
    const char* none[] = {""};
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    EXPECT_EQ(ws_replace_scopes(h, none, 0, 0), 0);
    ws_free_handle(h);
  }
}

// The metadata folder is no name a caller may give, and an area is its view's only when the registry says
// so: metadata copied from another view's area, at the root or planted in a folder below it, opens nothing.
TEST_F(Ws, TheMetadataFolderIsNoNameAndAnAreaIsItsRegisteredViews) {
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  for (const char* bad : {".vcsarea", "./.vcsarea", "src/.vcsarea", "src\\.vcsarea/area.db"}) {
    const char* one[] = {bad};
    EXPECT_EQ(ws_replace_scopes(h, one, 1, 0), 1072) << bad;
  }
  ws_free_handle(h);
  EXPECT_EQ(ws_get_handle((root_ + "/.vcsarea/area.db").c_str(), 1, &h), 1072);
  EXPECT_EQ(ws_get_handle((root_ + "/src/../.vcsarea").c_str(), 1, &h), 1072);

  const std::string other = home_ + "/other";
  ASSERT_EQ(make_view("other", other, false), 0);
  const std::string planted = root_ + "/src/.vcsarea";
  std::filesystem::create_directories(planted);
  std::filesystem::copy_file(other + "/.vcsarea/area.db", planted + "/area.db");
  EXPECT_EQ(ws_get_handle((root_ + "/src/x.c").c_str(), 1, &h), 1007) << "a planted area names no view";
  std::filesystem::remove_all(planted);
  std::filesystem::copy_file(other + "/.vcsarea/area.db", root_ + "/.vcsarea/area.db",
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* leftover : {"-wal", "-shm"})
    std::filesystem::remove(root_ + "/.vcsarea/area.db" + leftover);
  EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &h), 1007) << "the area names the other view";
  ASSERT_EQ(ws_get_handle(other.c_str(), 0, &h), 0) << "the other view's own area still opens";
  ws_free_handle(h);
}

TEST_F(Ws, AnUpdateInProgressIsReportedWithItsHolder) {
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  int state = -1;
  ASSERT_EQ(ws_ok_to_load(h, &state), 0);
  EXPECT_EQ(state, 0);
  int session = 0;
  ASSERT_EQ(view_ws_begin_load_session(h, 0, &session), 0);
  ASSERT_EQ(ws_ok_to_load(h, &state), 0);
  EXPECT_EQ(state, 1);
  int64_t start = 0;
  char who[64], pid[16];
  ASSERT_EQ(ws_get_load_info(h, 0, &start, nullptr, who, sizeof who, pid, sizeof pid), 0);
  EXPECT_STREQ(who, "alice");
  EXPECT_EQ(std::string(pid), std::to_string(getpid()));
  int second = 0;
  EXPECT_EQ(view_ws_begin_load_session(h, 0, &second), 1021);
  ASSERT_EQ(view_ws_end_load_session(h, session, 0), 0);
  EXPECT_EQ(view_ws_end_load_session(h, session, 0), 1002);
  ASSERT_EQ(ws_ok_to_load(h, &state), 0);
  EXPECT_EQ(state, 0);
  ws_free_handle(h);
}

// Inside one read snapshot scope (a request) the handles of an area share one connection: a change made
// through one is read through the next, an area made anew at the root (a new file) is opened anew, and a
// folder found to hold no area before one is made there is found to hold it after.
TEST_F(Ws, TheHandlesOfAScopeSeeTheChangesMadeEarlierInIt) {
  const VobReadSnapshot scope;
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  const char* scopes[] = {"doc"};
  ASSERT_EQ(ws_replace_scopes(h, scopes, 1, 1), 0);
  ws_free_handle(h);
  EXPECT_EQ(scopes_of(root_), (std::vector<std::string>{"doc"}));

  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
  const tbs_uuid_t first = *ws_get_view_uuid(h);
  cmd_rmview_args_t rm{};
  rm.kind = CMD_RMVIEW_KIND;
  rm.root = root_.c_str();
  ASSERT_EQ(cmd_rmview(&rm), 0);
  ASSERT_EQ(make_view("again", root_, false), 0);
  ws_handle_t again = nullptr;
  ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &again), 0);
  EXPECT_FALSE(tbs_uuid_eq(ws_get_view_uuid(again), &first)) << "the new area's metadata";
  ws_free_handle(again);
  ws_free_handle(h);
  EXPECT_EQ(scopes_of(root_), std::vector<std::string>{}) << "the new area has no scopes yet";

  const std::string later = home_ + "/later";
  std::filesystem::create_directories(later + "/sub");
  EXPECT_EQ(ws_get_handle((later + "/sub").c_str(), 1, &h), 1002);
  ASSERT_EQ(make_view("later", later, false), 0);
  ASSERT_EQ(ws_get_handle((later + "/sub").c_str(), 1, &h), 0);
  EXPECT_EQ(std::string(ws_get_pname(h)), later);
  ws_free_handle(h);
}

// A path found inside an area in a read snapshot scope (a request) is found in no area once the area is
// removed in the same scope.
TEST_F(Ws, APathOfAnAreaRemovedInAScopeIsFoundInNoAreaLaterInIt) {
  const VobReadSnapshot scope;
  std::filesystem::create_directories(root_ + "/src");
  const std::string path = root_ + "/src/a.c";
  ws_handle_t h = nullptr;
  ASSERT_EQ(ws_get_handle(path.c_str(), 1, &h), 0);
  ws_free_handle(h);
  cmd_rmview_args_t rm{};
  rm.kind = CMD_RMVIEW_KIND;
  rm.root = root_.c_str();
  ASSERT_EQ(cmd_rmview(&rm), 0);
  EXPECT_EQ(ws_get_handle(path.c_str(), 1, &h), 1002);
}

// A staged file an ended process left goes at an opening of the area: at each one outside a read snapshot
// scope, and at the first one of each scope (a later opening of the same scope leaves it to the next scope).
TEST_F(Ws, AStagedFileOfAnEndedProcessGoesAtTheFirstOpeningOfAScope) {
  // No process runs with that id (above every system's largest).
  const std::string litter = root_ + "/.vcsarea/staged_2147483000_1";
  auto open_after_litter = [&] {
    std::ofstream(litter) << "cut short";
    ws_handle_t h = nullptr;
    EXPECT_EQ(ws_get_handle(root_.c_str(), 0, &h), 0);
    ws_free_handle(h);
    return std::filesystem::exists(litter);
  };
  EXPECT_FALSE(open_after_litter()) << "outside a scope";
  EXPECT_FALSE(open_after_litter()) << "again outside a scope";
  for (int round = 0; round < 2; ++round) {
    const VobReadSnapshot scope;
    EXPECT_FALSE(open_after_litter()) << "the first opening of scope " << round;
    EXPECT_TRUE(open_after_litter()) << "a later opening of scope " << round;
  }
  EXPECT_FALSE(open_after_litter()) << "after the scopes";
}

}  // namespace
}  // namespace vcstore
