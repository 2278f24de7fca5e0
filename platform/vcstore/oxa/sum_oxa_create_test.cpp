// Making folders, projects and components through the library calls, and hyperlink types with their event
// records: where each lands, what it refuses, and that a refused component leaves no directory behind.
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/sum/sum_event_info.h"
#include "platform/vcstore/vob/types/vob_hltype.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

namespace vcstore {
namespace {

// \src holds the folder "docs"; \proj is a project repository.
class SumOxaCreate : public SiteTest {
 protected:
  // The identity is set before either repository is made, since making them is done as the acting
  // user. A failed ASSERT here returns from SetUp, and the test framework then skips the test
  // body.
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\src", &src_));
    cmd_mkvob_args_t pvob{};
    pvob.kind = CMD_MKVOB_KIND;
    pvob.tag = "\\proj";
    pvob.project = 1;
    ASSERT_EQ(cmd_mkvob(&pvob), 0);
    ASSERT_EQ(vob_ob_tag_to_vobh("\\proj", &proj_), 0);
    {
      // Record-level calls such as make_element are made under the site mutex. The block ends the
      // hold before the library calls that follow.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(src_);
      docs_ = make_element(r, ensure_model(r), "docs", kMtypeDirElement, "alice", "dev", 0775);
    }
    ASSERT_EQ(SUM_Vob::construct_from_handle(proj_, pvob_), 0);
    ASSERT_EQ(SUM_Folder::root_folder(pvob_, root_), 0);
  }
  // The top-level element of \src of that name (0 when none).
  long long top_element(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(src_);
    return find_child(r, ensure_model(r), name);
  }

  // src_ is the plain repository that holds elements; proj_ is the one that holds folders,
  // projects and components, and pvob_ wraps the same handle.
  vob_vob_h_t src_ = nullptr, proj_ = nullptr;
  long long docs_ = 0;
  SUM_Vob pvob_;
  SUM_Folder root_;
};

TEST_F(SumOxaCreate, FoldersAndProjectsLandInTheirFolder) {
  SUM_Folder tools, parent;
  ASSERT_EQ(SUM_Folder::create("Tools", "The tools", root_, nullptr, "for tools", tools), 0);
  EXPECT_EQ(tools.parent(parent), 0);
  EXPECT_TRUE(parent == root_);
  SUM_String title;
  EXPECT_EQ(tools.title(title), 0);
  EXPECT_STREQ(title.string(), "The tools");

  SUM_Project project;
  // The null title takes the path that sets none, and the true flag makes create rewrite the
  // project's row after making it.
  ASSERT_EQ(SUM_Project::create("Hammer", nullptr, tools, nullptr, "", true, project), 0);
  SUM_Folder folder;
  EXPECT_EQ(project.folder(folder), 0);
  EXPECT_TRUE(folder == tools);
  bool single = false;
  EXPECT_EQ(SUM_Project::is_single_stream_project(project, &single), 0);
  EXPECT_TRUE(single);

  SUM_Folder again;
  // The first name is already taken in this folder and the second contains a space; both give the
  // same status.
  EXPECT_EQ(SUM_Folder::create("Tools", nullptr, root_, nullptr, nullptr, again), TBS_ST_INVALID);
  EXPECT_EQ(SUM_Folder::create("two words", nullptr, root_, nullptr, nullptr, again), TBS_ST_INVALID);
  SUM_Project misplaced;
  // The name is free and well formed, so the refusal can only come from the folder, which is built
  // from a project's dbid.
  EXPECT_EQ(
      SUM_Project::create("Nail", nullptr, SUM_Folder(proj_, project.dbid()), nullptr, "", false, misplaced),
      TBS_ST_NOT_FOUND)
      << "a project is no folder";
  // The identity stays switched for the rest of the test, so this case has to come last.
  act_as("nobody");
  EXPECT_EQ(SUM_Folder::create("Anon", nullptr, root_, nullptr, nullptr, again), TBS_ST_PERMISSION_DENIED);
}

TEST_F(SumOxaCreate, ComponentsTakeAnExistingOrANewRootDirectory) {
  SUM_Component docs, widgets, refused;
  SUM_Element root;
  // With a root element given, the path argument is not read and no directory is made, so the
  // component's root is docs_ itself.
  ASSERT_EQ(SUM_Component::create(pvob_, "docs", SUM_Element(src_, static_cast<vob_dbid_t>(docs_)), "",
                                  nullptr, "the guide", docs),
            0);
  EXPECT_EQ(docs.root_directory(root), 0);
  EXPECT_EQ(static_cast<long long>(root.dbid()), docs_);

  // Shows that the directory is absent beforehand, so finding it after the call proves that the
  // call made it.
  ASSERT_EQ(top_element("widgets"), 0);
  // The path is cut at its last backslash, at index 4: "\src" is the repository tag and "widgets"
  // the leaf.
  ASSERT_EQ(SUM_Component::create(pvob_, "widgets", SUM_Element(), "\\src\\widgets", nullptr, "", widgets),
            0);
  ASSERT_NE(top_element("widgets"), 0);
  EXPECT_EQ(widgets.root_directory(root), 0);
  EXPECT_EQ(static_cast<long long>(root.dbid()), top_element("widgets"));

  // A taken name makes no directory; nor does a refused repository or path.
  EXPECT_EQ(SUM_Component::create(pvob_, "widgets", SUM_Element(), "\\src\\gadgets", nullptr, "", refused),
            TBS_ST_INVALID);
  EXPECT_EQ(top_element("gadgets"), 0);
  // The path is well formed, so it gets as far as the tag lookup, which finds no repository.
  EXPECT_EQ(SUM_Component::create(pvob_, "gadgets", SUM_Element(), "\\nosuch\\gadgets", nullptr, "", refused),
            TBS_ST_NOT_FOUND);
  // An empty path has no backslash to cut at. In the next case the last backslash is at index 4 of
  // 5 characters, which leaves no leaf.
  EXPECT_EQ(SUM_Component::create(pvob_, "gadgets", SUM_Element(), "", nullptr, "", refused), TBS_ST_INVALID);
  EXPECT_EQ(SUM_Component::create(pvob_, "gadgets", SUM_Element(), "\\src\\", nullptr, "", refused),
            TBS_ST_INVALID);
  SUM_Vob plain;
  // \src is no project repository, so create refuses it before it looks at the name or the path.
  ASSERT_EQ(SUM_Vob::construct_from_handle(src_, plain), 0);
  EXPECT_EQ(SUM_Component::create(plain, "gadgets", SUM_Element(), "\\src\\gadgets", nullptr, "", refused),
            TBS_ST_INVALID);
  EXPECT_EQ(top_element("gadgets"), 0);
}

// What another user does at the component's first change (the test aid's change hook), once.
std::function<void()> g_at_first_change;

void at_first_change() {
  if (!g_at_first_change) return;
  // The action is taken out and the global cleared before it runs, because it changes the database
  // itself and would set off this hook again. A moved-from std::function has no specified content,
  // hence the explicit nullptr.
  const std::function<void()> run = std::move(g_at_first_change);
  g_at_first_change = nullptr;
  run();
}

// Another user takes the name once the component's making has begun, before it changes anything: the name
// is decided again inside the hold of both repositories, so the refused component leaves no root directory.
TEST_F(SumOxaCreate, ANameTakenMeanwhileLeavesNoRootDirectory) {
  SUM_Component first, theirs, refused;
  // After this, ensure_oxa has already run on \proj, as ensure_model did on \src in SetUp, before
  // the hook is installed.
  ASSERT_EQ(SUM_Component::create(pvob_, "first", SUM_Element(src_, static_cast<vob_dbid_t>(docs_)), "",
                                  nullptr, "", first),
            0);
  bool taken = false;
  g_at_first_change = [&] {
    // The rival component uses docs_ as its root, so a "widgets" directory found later could only
    // come from the refused call.
    taken = SUM_Component::create(pvob_, "widgets", SUM_Element(src_, static_cast<vob_dbid_t>(docs_)), "",
                                  nullptr, "", theirs) == 0;
  };
  storecommon::SqliteDb::set_change_hook(at_first_change);
  const int code =
      SUM_Component::create(pvob_, "widgets", SUM_Element(), "\\src\\widgets", nullptr, "", refused);
  // The hook and the action are removed before any ASSERT can leave the test, since the lambda
  // refers to locals of this function.
  storecommon::SqliteDb::set_change_hook(nullptr);
  g_at_first_change = nullptr;
  // Proves that the hook ran and the rival call succeeded, so the refusal below comes from the
  // name being taken.
  ASSERT_TRUE(taken);
  EXPECT_EQ(code, TBS_ST_INVALID);
  EXPECT_EQ(top_element("widgets"), 0) << "the refused component's root directory was left";
  SUM_Element root;
  EXPECT_EQ(theirs.root_directory(root), 0);
  EXPECT_EQ(static_cast<long long>(root.dbid()), docs_);
}

TEST_F(SumOxaCreate, HyperlinkTypesCarryScopeMasteryAndTheEventsComment) {
  SUM_Vob src;
  ASSERT_EQ(SUM_Vob::construct_from_handle(src_, src), 0);
  // The event takes its user from the acting identity, which SetUp made alice, and its comment
  // must reach the event stored for the new type.
  SUM_EventInfo event("linked on purpose", src, 0);
  ASSERT_EQ(event.status(), 0);
  EXPECT_STREQ(event.info()->user, "alice");
  tbs_oid_t oid = TBS_OID_NULL;
  ASSERT_EQ(vob_hltype_create(src_, "Cites", 0, 0, VOB_TYPE_SCOPE_GLOBAL, 0, VOB_TYPE_MASTER_SHARED, 0, 0, 0,
                              event.info(), &oid),
            0);
  vob_dbid_t dbid = 0;
  // The create call hands back an oid, while the type getters and events_of work by dbid.
  ASSERT_EQ(vob_obj_oid_to_dbid(src_, &oid, &dbid), 0);
  int scope = -1, master = -1;
  EXPECT_EQ(vob_type_get_globalness(src_, dbid, &scope), 0);
  EXPECT_EQ(vob_type_get_master_kind(src_, dbid, &master), 0);
  EXPECT_EQ(scope, VOB_TYPE_SCOPE_GLOBAL);
  EXPECT_EQ(master, VOB_TYPE_MASTER_SHARED);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const std::vector<EventRow> events = events_of(vob_handle_record(src_), static_cast<long long>(dbid));
    // This has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().comment, "linked on purpose");
  }
  // Here the name is taken. The next two calls use a free name and each spoil one argument: scope
  // 3, then master kind 0.
  EXPECT_EQ(vob_hltype_create(src_, "Cites", 0, 0, 0, 0, 2, 0, 0, 0, event.info(), nullptr), TBS_ST_INVALID);
  EXPECT_EQ(vob_hltype_create(src_, "Other", 0, 0, 3, 0, 2, 0, 0, 0, event.info(), nullptr), TBS_ST_INVALID);
  EXPECT_EQ(vob_hltype_create(src_, "Other", 0, 0, 0, 0, 0, 0, 0, 0, event.info(), nullptr), TBS_ST_INVALID);
  act_as("nobody");
  // Scope 0 and master kind 2 stay as they were and the name is still free, so what is refused
  // here is the identity.
  EXPECT_EQ(vob_hltype_create(src_, "Other", 0, 0, 0, 0, 2, 0, 0, 0, event.info(), nullptr),
            TBS_ST_PERMISSION_DENIED);
}

}  // namespace
}  // namespace vcstore
