/*
 * Runs the SUM_ classes for Oxa objects against a site with two repositories. The fixture builds a
 * small project through the sumcmd_ commands, and the tests then read it back through the classes,
 * so commands and classes are checked against the same stored data. Direct writes to the tables
 * are made under site_mutex(). Several tests make a change in another process and ask again in
 * this one, which shows whether answers kept in memory notice it. The fixture's steps depend on
 * each other, so their order matters.
 */
#include "platform/vcstore/oxa/sum_oxa.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// \sample holds src/hello.c (/trunk/1); the project repository \pvob holds the component "sample" (the
// whole of \sample), the folder "Tools" with the project "Sample", its stream "Sample_Integration" founded
// on sample_INITIAL with the recommended baseline BL1, alice's development stream "alice_dev" founded on
// BL1, and her activity "fix_1".
class SumOxa : public SiteTest {
 protected:
  // Builds the project from the bottom up: a component needs the source repository's root, a
  // project needs the folder and the component, and a stream needs its foundation baseline. It
  // acts as alice, which makes her the owner the later permission checks rely on.
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    ASSERT_TRUE(make_test_vob("\\pvob", &pvobh_));
    {
      // The model functions are called directly here, not through a command, so the test takes the
      // site lock itself.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      const VobRecord& r = vob_handle_record(vobh_);
      long long src = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
      long long hello = make_element(r, src, "hello.c", kMtypeFileElement, "alice", "dev", 0664);
      StoredContent c = store_content_bytes(r.storage, "hello 1\n");
      // Each of the three elements gets one version on its main branch, and the directory versions
      // list their children by name. BL1 later records exactly these three versions.
      add_version(r, main_branch(r, hello), c.hash, c.size, {}, 100);
      add_version(r, main_branch(r, src), "", 0, {"hello.c"}, 100);
      add_version(r, main_branch(r, ensure_model(r)), "", 0, {"src"}, 100);
      // The component's root is the root directory of \sample, so its baselines cover the whole
      // repository.
      make_component(vob_handle_record(pvobh_), "sample", "\\sample", ensure_model(r));
    }
    ASSERT_EQ(mkfolder("Tools", nullptr), 0);
    ASSERT_EQ(mkproject("Sample", "folder:Tools@\\pvob", {"component:sample"}), 0);
    // The initial baseline already exists once the component is made; no step here creates it by
    // name.
    ASSERT_EQ(
        mkstream("stream:Sample_Integration@\\pvob", "project:Sample", true, {"baseline:sample_INITIAL"}), 0);
    // BL1 has to exist before alice's stream, which is founded on it in the next step.
    ASSERT_EQ(mkbl("BL1", "stream:Sample_Integration@\\pvob"), 0);
    ASSERT_EQ(mkstream("stream:alice_dev@\\pvob", "project:Sample", false, {"baseline:BL1"}), 0);
    ASSERT_EQ(mkactivity("fix_1", "stream:alice_dev@\\pvob", "Fix one"), 0);
  }

  // Makes one folder in \pvob; a null parent names no folder to put it in. The name array is
  // local, which is enough because the arguments are used only during the call.
  static int mkfolder(const char* name, const char* parent) {
    const char* names[] = {name};
    sumcmd_mkfolder_args_t a{};
    a.kind = SUMCMD_FOLDER_KIND;
    a.names = names;
    a.count = 1;
    a.parent = parent;
    a.vob = "\\pvob";
    return sumcmd_mkfolder(&a);
  }
  // The components are taken by value, so their pointer array stays alive during the call. The
  // last argument sets the project's stored status and stays 0 except in the test that compares
  // the statuses.
  static int mkproject(const char* name, const char* folder, std::vector<const char*> components,
                       int zr_status = 0) {
    const char* names[] = {name};
    sumcmd_mkproject_args_t a{};
    a.kind = SUMCMD_MKPROJECT_KIND;
    a.names = names;
    a.count = 1;
    a.parent = folder;
    a.vob = "\\pvob";
    a.components = components.data();
    a.component_count = static_cast<int>(components.size());
    a.zr_status = zr_status;
    return sumcmd_mkproject(&a);
  }
  // No repository is passed on its own here, so the stream's selector has to carry one, as in
  // "stream:alice_dev@\pvob". An empty list of baselines is passed on with a count of 0.
  static int mkstream(const char* selector, const char* project, bool integration,
                      std::vector<const char*> baselines) {
    const char* names[] = {selector};
    sumcmd_mkstream_args_t a{};
    a.kind = SUMCMD_MKSTREAM_KIND;
    a.names = names;
    a.count = 1;
    a.project = project;
    a.integration = integration ? 1 : 0;
    a.baselines = baselines.data();
    a.baseline_count = static_cast<int>(baselines.size());
    return sumcmd_mkstream(&a);
  }
  // Makes a baseline of the one component in the given stream. Level code 2 is the level that
  // reads back as "full".
  static int mkbl(const char* name, const char* stream) {
    const char* components[] = {"component:sample"};
    sumcmd_mkbl_args_t a{};
    a.kind = SUMCMD_MKBL_KIND;
    a.target = stream;
    a.components = components;
    a.component_count = 1;
    a.level_code = 2;
    a.name = name;
    return sumcmd_mkbl(&a);
  }
  static int mkactivity(const char* name, const char* stream, const char* title) {
    const char* names[] = {name};
    sumcmd_mkactivity_args_t a{};
    a.kind = SUMCMD_MKACTIVITY_KIND;
    a.names = names;
    a.count = 1;
    a.stream = stream;
    a.title = title;
    return sumcmd_mkactivity(&a);
  }
  // Runs any of the removal commands on one selector; all of them take the same argument block and
  // the same kind value. The force and flags fields stay 0, unlike in the classes' destroy
  // methods.
  static int rm(int (*command)(sumcmd_rm_args_t*), const char* selector) {
    const char* names[] = {selector};
    sumcmd_rm_args_t a{};
    a.kind = SUMCMD_FOLDER_KIND;
    a.names = names;
    a.count = 1;
    return command(&a);
  }
  static int setactivity(const char* view, const char* activity) {
    sumcmd_setactivity_args_t a{};
    a.kind = SUMCMD_FOLDER_KIND;
    a.view_tag = view;
    a.activity = activity;
    return sumcmd_setactivity(&a);
  }
  // Sets the view's config spec again from its stream: mode 3 with only the view's tag and no spec
  // text.
  static int setcs_from_stream(const char* tag) {
    cmd_setcs_args_t cs{};
    cs.kind = CMD_SETCS_KIND;
    cs.tag = tag;
    cs.mode = 3;
    return cmd_setcs(&cs);
  }

  // Keeps the order of the list, so comparing the result with a vector also checks the order.
  // EXPECT is used because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  template <class T>
  static std::vector<std::string> names_of(const SUM_ObjectList<T>& list) {
    std::vector<std::string> out;
    for (const T& o : list) {
      SUM_String name;
      EXPECT_EQ(o.name(name), 0);
      out.push_back(name.string());
    }
    return out;
  }

  SUM_Vob pvob() const {
    SUM_Vob v;
    EXPECT_EQ(SUM_Vob::construct_from_pname_or_tag("\\pvob", 0, v), 0);
    return v;
  }

  // A loaded Oxa view of the stream, with its spec set from the stream.
  void make_oxa_view(const char* tag, const char* stream, std::string& root) {
    // The root directory goes out through a parameter because the ASSERT below needs a function
    // that returns void.
    root = home_ + "/views/" + tag;
    ASSERT_EQ(make_loaded_oxa_view(tag, root, stream, "sample"), 0);
  }
  // The view "dev_v" of alice's development stream, loaded, and its stream.
  void open_dev_view(SUM_View& view, SUM_Stream& stream) {
    // The root is needed only for making the view; callers that work on files call make_oxa_view
    // themselves and keep the path.
    std::string root;
    make_oxa_view("dev_v", "stream:alice_dev@\\pvob", root);
    ASSERT_EQ(SUM_View::construct_from_tag("dev_v", view), 0);
    ASSERT_EQ(view.stream(stream), 0);
  }

  vob_vob_h_t vobh_ = nullptr, pvobh_ = nullptr;
};

// Walks from the root folder down to the activity and checks the relations in both directions: the
// integration stream lists alice's stream as a child, and alice's stream delivers to the
// integration stream.
TEST_F(SumOxa, WalksFoldersProjectsStreamsAndActivities) {
  SUM_Folder root, tools;
  ASSERT_EQ(SUM_Folder::root_folder(pvob(), root), 0);
  SUM_FolderList folders;
  ASSERT_EQ(root.subfolders(folders), 0);
  EXPECT_EQ(names_of(folders), std::vector<std::string>{"Tools"});
  SUM_ProjectList projects;
  ASSERT_EQ(folders.at(0).projects(projects), 0);
  ASSERT_EQ(names_of(projects), std::vector<std::string>{"Sample"});
  const SUM_Project& sample = projects.at(0);
  SUM_String selector;
  ASSERT_EQ(sample.selector(selector), 0);
  EXPECT_STREQ(selector.string(), "project:Sample@\\pvob");

  SUM_StreamList all, dev, children;
  ASSERT_EQ(sample.streams(all), 0);
  EXPECT_EQ(names_of(all), (std::vector<std::string>{"Sample_Integration", "alice_dev"}));
  ASSERT_EQ(sample.devstreams(dev, 1), 0);
  EXPECT_EQ(names_of(dev), std::vector<std::string>{"alice_dev"});
  SUM_Stream integration, target;
  ASSERT_EQ(sample.default_integration_stream(integration), 0);
  ASSERT_EQ(integration.streams(children, 0), 0);
  EXPECT_EQ(names_of(children), std::vector<std::string>{"alice_dev"});
  // Starts at a value that is neither answer, so a call that forgets to write it is noticed.
  int is_int = -1;
  ASSERT_EQ(dev.at(0).is_integration_stream(&is_int), 0);
  EXPECT_EQ(is_int, 0);
  ASSERT_EQ(dev.at(0).deliver_stream(target), 0);
  EXPECT_TRUE(target == integration);
  // The integration stream has no stream above it in the project, so it has no default target,
  // which is reported as not found.
  EXPECT_EQ(integration.deliver_stream(target), TBS_ST_NOT_FOUND);

  SUM_ActivityList activities;
  ASSERT_EQ(dev.at(0).activities(activities), 0);
  ASSERT_EQ(names_of(activities), std::vector<std::string>{"fix_1"});
  SUM_String owner, title;
  ASSERT_EQ(activities.at(0).owner(owner), 0);
  ASSERT_EQ(activities.at(0).title(title), 0);
  EXPECT_STREQ(owner.string(), "alice");
  EXPECT_STREQ(title.string(), "Fix one");

  // Lookups by selector, with the repository taken from the given one when the selector names none.
  SUM_Stream by_name;
  EXPECT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev", pvob(), 0, by_name), 0);
  EXPECT_TRUE(by_name == dev.at(0));
  // A selector that carries its repository needs no other, so a null one may be passed.
  EXPECT_EQ(SUM_Stream::construct_from_selector("stream:none@\\pvob", SUM_Vob(), 0, by_name),
            TBS_ST_NOT_FOUND);
  // The variable held alice's stream from the lookup before, so this shows that a failed lookup
  // clears its output.
  EXPECT_TRUE(by_name.is_null());
  SUM_Project wrong_kind;
  // The name exists but belongs to a stream; a lookup must match the kind as well as the name.
  EXPECT_EQ(SUM_Project::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, wrong_kind),
            TBS_ST_NOT_FOUND);
}

// Follows baselines to the timelines based on them, then checks what BL1 records and that the
// project recommends it.
TEST_F(SumOxa, ComponentBaselinesCoverDerivedTimelines) {
  SUM_Component sample;
  ASSERT_EQ(SUM_Component::construct_from_selector("component:sample@\\pvob", SUM_Vob(), 0, sample), 0);
  // The walk of the component's tree of timelines, as a web operation lists a component's baselines.
  SUM_Timeline main;
  ASSERT_EQ(sample.main_timeline(main), 0);
  std::vector<SUM_Timeline> todo{main};
  std::vector<std::string> found;
  // Loops by index because the body appends to the vector, which would invalidate iterators. The
  // main timeline yields sample_INITIAL, which leads to the integration stream's timeline; that
  // yields BL1, which leads to alice's timeline, and that has no baselines. So three timelines are
  // visited and two baselines found.
  for (size_t i = 0; i < todo.size(); ++i) {
    SUM_BaselineList baselines;
    ASSERT_EQ(todo[i].baselines(baselines), 0);
    for (const SUM_Baseline& b : baselines) {
      SUM_String name;
      ASSERT_EQ(b.name(name), 0);
      found.push_back(name.string());
      SUM_TimelineList derived;
      // Starts true so that the call has to clear it.
      bool unavailable = true;
      ASSERT_EQ(b.timelines_based_on_this(derived, &unavailable), 0);
      EXPECT_FALSE(unavailable);
      for (const SUM_Timeline& t : derived) todo.push_back(t);
    }
  }
  EXPECT_EQ(found, (std::vector<std::string>{"sample_INITIAL", "BL1"}));
  EXPECT_EQ(todo.size(), 3u);  // main, the integration stream's, alice's

  SUM_Baseline bl1;
  ASSERT_EQ(SUM_Baseline::construct_from_selector("baseline:BL1@\\pvob", SUM_Vob(), 0, bl1), 0);
  SUM_VersionList versions;
  ASSERT_EQ(bl1.versions(versions), 0);
  std::vector<std::string> ids;
  for (const SUM_Version& v : versions) {
    SUM_String id;
    ASSERT_EQ(v.id_string(id), 0);
    ids.push_back(id.string());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"/trunk/1", "/trunk/1", "/trunk/1"}));  // ., src, hello.c
  SUM_String level;
  ASSERT_EQ(bl1.level(level), 0);
  EXPECT_STREQ(level.string(), "full");
  SUM_Project project;
  ASSERT_EQ(SUM_Project::construct_from_selector("project:Sample@\\pvob", SUM_Vob(), 0, project), 0);
  SUM_BaselineList rec;
  // The recommendation is read through the project, although the baseline was made in its
  // integration stream.
  ASSERT_EQ(project.rec_baselines(rec), 0);
  EXPECT_EQ(names_of(rec), std::vector<std::string>{"BL1"});
}

TEST_F(SumOxa, CommandsAreSeenByAnotherProcessAndRefuseWhatTheyMust) {
  // Makes bob's activity in a separate process, so this one can know of it only from the stored
  // data. The result of the body comes back as the result of the call.
  EXPECT_EQ(in_other_process([] {
              act_as("bob");
              return mkactivity("fix_2", "stream:alice_dev@\\pvob", "Fix two");
            }),
            0);
  SUM_Stream dev;
  ASSERT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, dev), 0);
  SUM_ActivityList activities;
  ASSERT_EQ(dev.activities(activities), 0);
  EXPECT_EQ(names_of(activities), (std::vector<std::string>{"fix_1", "fix_2"}));

  // The commands run while the array is being initialized, in the order of the rows; the loop
  // afterwards only compares codes. An act_as inside a row stays in force for the rows after it,
  // so "bob's own activity" also runs as bob. Moving a row can therefore change its result.
  struct Case {
    const char* what;
    int code;
    int expected;
  } cases[] = {
      {"a taken folder name", mkfolder("Tools", nullptr), TBS_ST_INVALID},
      {"a folder in a missing folder", mkfolder("X", "folder:Nope@\\pvob"), TBS_ST_NOT_FOUND},
      {"a name with a separator", mkfolder("a/b", nullptr), TBS_ST_INVALID},
      {"a second integration stream", mkstream("stream:Other@\\pvob", "project:Sample@\\pvob", true, {}),
       TBS_ST_INVALID},
      {"a project holding streams", rm(sumcmd_rmproject, "project:Sample@\\pvob"),
       TBS_ST_CHECKOUTS_IN_THE_WAY},
      {"the wrong kind", rm(sumcmd_rmfolder, "project:Sample@\\pvob"), TBS_ST_NOT_FOUND},
      {"someone else's activity", (act_as("bob"), rm(sumcmd_rmactivity, "activity:fix_1@\\pvob")),
       TBS_ST_PERMISSION_DENIED},
      {"bob's own activity", rm(sumcmd_rmactivity, "activity:fix_2@\\pvob"), 0},
      {"the root folder", (act_as("admin"), rm(sumcmd_rmfolder, "folder:RootFolder@\\pvob")), TBS_ST_INVALID},
  };
  // Uses EXPECT so that one wrong code does not hide the others, and prints the row's text to tell
  // them apart.
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
}

// A stream's own setting of a policy holds in its context; without one, its project's does. Only the
// stream's owner (or an administrator) sets it.
TEST_F(SumOxa, AStreamsOwnPolicyHoldsInItsContext) {
  // Sets one policy on alice's stream. The policy numbers and their flags are parallel arrays,
  // with policy_count giving the length of both.
  auto chstream = [](int policy, bool enabled) {
    const char* names[] = {"stream:alice_dev@\\pvob"};
    const int policies[] = {policy};
    const int flags[] = {enabled ? 1 : 0};
    sumcmd_chstream_args_t a{};
    a.kind = SUMCMD_CHSTREAM_KIND;
    a.names = names;
    a.count = 1;
    a.policies = policies;
    a.policy_enabled = flags;
    a.policy_count = 1;
    return sumcmd_chstream(&a);
  };
  // Looks the stream up again for each question, and copies the text out before the SUM_String
  // that owns it goes away.
  auto in_context = [](int policy) {
    SUM_Stream dev;
    SUM_String text;
    EXPECT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, dev), 0);
    EXPECT_EQ(dev.policy_in_context(policy, text), 0);
    return std::string(text.string());
  };
  // Neither the stream nor the project has set policy 17 yet, so this is the starting value the
  // later answers are compared with.
  EXPECT_EQ(in_context(17), "DISABLED");
  act_as("bob");
  EXPECT_EQ(chstream(17, true), TBS_ST_PERMISSION_DENIED);
  act_as("alice");
  ASSERT_EQ(chstream(17, true), 0);
  EXPECT_EQ(in_context(17), "ENABLED");
  EXPECT_EQ(in_context(5), "DISABLED") << "another policy is still the project's";
  SUM_Project project;
  SUM_String of_project;
  ASSERT_EQ(SUM_Project::construct_from_selector("project:Sample@\\pvob", SUM_Vob(), 0, project), 0);
  // The stream's setting must not reach its project, which still answers with its own value.
  ASSERT_EQ(project.policy(17, of_project), 0);
  EXPECT_STREQ(of_project.string(), "DISABLED");
}

// Resolves names of a given kind: 18 is an activity, 35 a project, 36 a stream and 38 a baseline.
// A name that exists under another kind is not found, while a kind that does not exist, 99, is an
// invalid request.
TEST_F(SumOxa, NamesOfAKindResolveInTheirRepository) {
  struct Case {
    const char* name;
    int kind;
    int expected;
    const char* found;
  } cases[] = {
      {"fix_1", 18, 0, "fix_1"},
      {"activity:fix_1@\\pvob", 18, 0, "fix_1"},
      {"alice_dev", 36, 0, "alice_dev"},
      {"Sample", 35, 0, "Sample"},
      {"BL1", 38, 0, "BL1"},
      {"alice_dev", 18, TBS_ST_NOT_FOUND, ""},  // a stream is no activity
      {"nope", 18, TBS_ST_NOT_FOUND, ""},
      {"fix_1", 99, TBS_ST_INVALID, ""},
  };
  for (const Case& c : cases) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int kind = -1;
    // Starts empty because the refused rows expect an empty name after the call.
    char name[64] = "";
    // The handle of \pvob supplies the repository for names that carry none;
    // "activity:fix_1@\pvob" carries its own.
    EXPECT_EQ(
        vob_resolve_general(c.name, c.kind, pvobh_, 1, &vob, &dbid, 0, nullptr, &kind, sizeof name, name),
        c.expected)
        << c.name;
    EXPECT_STREQ(name, c.found) << c.name;
    // The returned kind is compared only on success; the refused rows make no demand on it.
    if (c.expected == 0) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

// Damages the stored parents so that following them would never reach a top, and expects an error,
// not an endless walk or a cut-off list.
TEST_F(SumOxa, ParentAndFolderChainsThatLoopEnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(pvobh_);
    long long dev = find_oxa(r, kOxaStream, "alice_dev");
    long long integration = find_oxa(r, kOxaStream, "Sample_Integration");
    // Alice's stream already has the integration stream as its parent, so making her stream the
    // parent of that one closes a loop of two.
    SqliteStmt s(vob_meta_db(r.storage).handle(), "UPDATE stream SET parent = ?1 WHERE dbid = ?2");
    s.bind(1, dev).bind(2, integration).run();
    long long tools = find_oxa(r, kOxaFolder, "Tools");
    // The same parameter is used twice, which makes the folder its own parent, a loop of one.
    SqliteStmt f(vob_meta_db(r.storage).handle(), "UPDATE oxa SET parent = ?1 WHERE dbid = ?1");
    f.bind(1, tools).run();
  }
  SUM_Stream dev;
  ASSERT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, dev), 0);
  SUM_StreamList chain;
  EXPECT_EQ(dev.ancestors(chain), TBS_ST_ERROR);
  SUM_Folder tools, parent;
  ASSERT_EQ(SUM_Folder::construct_from_selector("folder:Tools@\\pvob", SUM_Vob(), 0, tools), 0);
  EXPECT_EQ(tools.parent(parent), TBS_ST_ERROR);
}

// Checks the generated spec of an integration view, when it falls out of step with its stream, and
// how text of the user's own is separated from the generated block.
TEST_F(SumOxa, StreamConfigSpecAndSync) {
  std::string root;
  act_as("admin");
  make_oxa_view("int_v", "stream:Sample_Integration@\\pvob", root);
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("int_v", view), 0);
  SUM_Stream stream;
  ASSERT_EQ(view.stream(stream), 0);
  SUM_String spec;
  ASSERT_EQ(view.config_spec(spec), 0);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(std::string(spec.string()).rfind("oxa\n# baseline baseline:BL1@\\pvob\nselect * checkedout\n", 0),
            0u)
      << spec.string();
  EXPECT_NE(std::string(spec.string()).find("end oxa\n"), std::string::npos);
  int in_sync = -1;
  ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
  EXPECT_EQ(in_sync, 1);
  // The view's spec is not touched here. It falls out of sync because the new baseline changes
  // what the stream generates, and only setting the spec from the stream again restores it.
  ASSERT_EQ(mkbl("BL2", "stream:Sample_Integration@\\pvob"), 0);
  ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
  EXPECT_EQ(in_sync, 0);
  ASSERT_EQ(setcs_from_stream("int_v"), 0);
  ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
  EXPECT_EQ(in_sync, 1);

  SUM_String versions, loads;
  // The block from "oxa" to "end oxa" is left out, and the rest is divided into load lines and
  // other lines. The last input line has no line end, yet it comes back as "  load sample" with
  // one.
  ASSERT_EQ(stream.config_spec_user_text("oxa\nselect * checkedout\nend oxa\n# mine\n  load sample", versions,
                                         loads),
            0);
  EXPECT_STREQ(versions.string(), "# mine\n");
  EXPECT_STREQ(loads.string(), "  load sample\n");
}

// The rules a stream generates are kept between requests; a change another process makes to what they read
// (an element moved or renamed, the stream renamed, its foundation changed, a baseline's versions gone) is
// seen by the next question, each on rules kept after the change before.
TEST_F(SumOxa, AStreamsRulesFollowChangesOfAnotherProcess) {
  SUM_View view;
  SUM_Stream stream;
  // A failed ASSERT inside the helper only leaves the helper, so this wrapper is what stops the
  // test when the view could not be made.
  ASSERT_NO_FATAL_FAILURE(open_dev_view(view, stream));
  std::string sample, pvob;
  long long initial = 0;
  {
    // The storage paths and the baseline's dbid are fetched once, before the changes, because the
    // statements below are built from them.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    sample = vob_handle_record(vobh_).storage;
    pvob = vob_handle_record(pvobh_).storage;
    initial = find_oxa(vob_handle_record(pvobh_), kOxaBaseline, "sample_INITIAL");
  }
  // The statement is a std::string because two of the rows have the baseline's dbid built into
  // them.
  struct Case {
    const char* change;
    bool in_project;  // a statement of \pvob's, else of \sample's
    std::string sql;
    const char* held;  // a text the rules hold after the change ("" for none)
    const char* gone;  // a text they no longer hold
  };
  // Each row builds on the one before. The rename expects "sample/hello.c" to be there because the
  // move put it there; the foundation row finds the stream by its new name, alice_work; and the
  // last row empties the baseline that the row before made the foundation. An empty held text is
  // found in any string, so it demands nothing.
  const Case cases[] = {
      {"an element moved", false,
       "UPDATE element SET parent = (SELECT parent FROM element WHERE dbid = (SELECT dbid FROM object WHERE "
       "name = 'src')) WHERE dbid = (SELECT dbid FROM object WHERE name = 'hello.c')",
       "select sample/hello.c version", "select sample/src/hello.c"},
      {"an element renamed", false, "UPDATE object SET name = 'hi.c' WHERE name = 'hello.c'",
       "select sample/hi.c version", "select sample/hello.c"},
      {"the stream renamed", true, "UPDATE object SET name = 'alice_work' WHERE name = 'alice_dev'",
       "newbranch alice_work", "newbranch alice_dev"},
      {"its foundation changed", true,
       "UPDATE foundation SET baseline = " + std::to_string(initial) +
           " WHERE stream = (SELECT dbid FROM object WHERE name = 'alice_work')",
       "# baseline baseline:sample_INITIAL@\\pvob", "# baseline baseline:BL1@"},
      {"a baseline's versions gone", true,
       "DELETE FROM baseline_version WHERE baseline = " + std::to_string(initial), "", " version /trunk/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SUM_String before;
    // This question makes the stream generate and keep its rules, so the one after the change
    // starts from kept rules.
    ASSERT_EQ(stream.config_spec(before), 0);
    // The text must be present before the change; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_NE(std::string(before.string()).find(c.gone), std::string::npos) << before.string();
    const std::string storage = c.in_project ? pvob : sample;
    ASSERT_EQ(in_other_process([&] {
                std::lock_guard<std::recursive_mutex> lock(site_mutex());
                SqliteStmt q(vob_meta_db(storage).handle(), c.sql.c_str());
                q.run();
                // Counts the rows the statement changed, on the same connection. A statement that
                // matched no row ends in 1, so a wrong name in the table above fails here and does
                // not pass unnoticed.
                SqliteStmt changed(vob_meta_db(storage).handle(), "SELECT changes()");
                return changed.step() && changed.int64(0) > 0 ? 0 : 1;
              }),
              0);
    SUM_String after;
    ASSERT_EQ(stream.config_spec(after), 0);
    EXPECT_NE(std::string(after.string()).find(c.held), std::string::npos) << after.string();
    EXPECT_EQ(std::string(after.string()).find(c.gone), std::string::npos) << after.string();
    int in_sync = -1;
    ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
    // The view still has the spec it was loaded with, which no longer equals what the stream
    // generates.
    EXPECT_EQ(in_sync, 0);
  }
}

// Rules made inside a change of this process's own that is then taken back are not kept: another process's
// change brings the repository's counter to the value it had inside the change, with other rules.
TEST_F(SumOxa, AStreamsRulesMadeInAChangeTakenBackAreNotKept) {
  SUM_View view;
  SUM_Stream stream;
  ASSERT_NO_FATAL_FAILURE(open_dev_view(view, stream));
  std::string sample;
  {
    // The lock is recursive, so the call to the stream inside this block can take it again on the
    // same thread. It is held until the rollback.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    sample = vob_handle_record(vobh_).storage;
    // The transaction is opened on the connection that the library itself reads through, so the
    // stream sees the rename before it is committed.
    vob_meta_db(sample).exec_script("BEGIN IMMEDIATE;");
    SqliteStmt(vob_meta_db(sample).handle(), "UPDATE object SET name = 'taken.c' WHERE name = 'hello.c'")
        .run();
    SUM_String inside;
    EXPECT_EQ(stream.config_spec(inside), 0);
    // Proves that rules with the temporary name really were generated inside the transaction;
    // without that, the last check would be empty.
    EXPECT_NE(std::string(inside.string()).find("select sample/src/taken.c version"), std::string::npos)
        << inside.string();
    vob_meta_db(sample).exec_script("ROLLBACK;");
  }
  // Makes exactly one change, as the transaction did, so the counter alone cannot tell the two
  // states apart. Only the names differ: taken.c in the one, theirs.c in the other.
  ASSERT_EQ(in_other_process([&] {
              std::lock_guard<std::recursive_mutex> lock(site_mutex());
              SqliteStmt(vob_meta_db(sample).handle(),
                         "UPDATE object SET name = 'theirs.c' WHERE name = 'hello.c'")
                  .run();
              return 0;
            }),
            0);
  SUM_String after;
  ASSERT_EQ(stream.config_spec(after), 0);
  EXPECT_NE(std::string(after.string()).find("select sample/src/theirs.c version"), std::string::npos)
      << after.string();
  EXPECT_EQ(std::string(after.string()).find("taken.c"), std::string::npos) << after.string();
}

// A view's config spec and whether it is in sync with its stream are kept between requests; a change another
// process makes to the spec (set by its owner, set again from the stream, written in the registry directly)
// is seen by the next question, each asked after the answers before the change were kept.
TEST_F(SumOxa, AViewsConfigSpecFollowsChangesOfAnotherProcess) {
  // Asks both questions before and after each change, so the answers kept from the question before
  // have to be replaced.
  SUM_View view;
  SUM_Stream stream;
  ASSERT_NO_FATAL_FAILURE(open_dev_view(view, stream));
  SUM_String generated;
  ASSERT_EQ(stream.config_spec(generated), 0);
  const std::string rules = generated.string();
  const size_t checkedout = rules.find("select * checkedout\n");
  ASSERT_NE(checkedout, std::string::npos);
  // The stream's rules with exactly one generated line removed, which is enough to put the view
  // out of sync.
  const std::string fewer = std::string(rules).erase(checkedout, std::string("select * checkedout\n").size());
  struct Case {
    const char* change;
    std::function<int()> body;
    std::string spec;  // the view's spec after the change
    int in_sync;
  };
  // Returns the change as a function to be run later in the other process. The spec is captured by
  // value because the parameter is gone by then; the view outlives the calls and is captured by
  // reference.
  const auto set_spec = [&](const std::string& spec) {
    return [&view, spec] { return view.set_config_spec(SUM_String(spec.c_str())); };
  };
  // The rows run in order and leave their result to the next. A line added after the generated
  // block keeps the view in sync, while a missing generated line does not. Setting the spec from
  // the stream brings the dropped line back and keeps "# mine", so the result is the rules plus
  // that line.
  const Case cases[] = {
      {"a line of its own added", set_spec(rules + "# mine\n"), rules + "# mine\n", 1},
      {"a rule of the stream's dropped", set_spec(fewer + "# mine\n"), fewer + "# mine\n", 0},
      {"set again from the stream", [] { return setcs_from_stream("dev_v"); }, rules + "# mine\n", 1},
      {"written in the registry",
       [&] {
         // Goes around the library's own call for setting a spec, so nothing but the stored row
         // can reveal the change.
         std::lock_guard<std::recursive_mutex> lock(site_mutex());
         SqliteStmt q(site_db().handle(), "UPDATE view SET config_spec = ?1 WHERE tag = 'dev_v'");
         q.bind_utf8(1, fewer).run();
         return 0;
       },
       fewer, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SUM_String before;
    ASSERT_EQ(view.config_spec(before), 0);
    int in_sync = -1;
    // The value is not compared; the question is asked so that an answer is kept before the
    // change.
    ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
    ASSERT_EQ(in_other_process(c.body), 0);
    SUM_String after;
    ASSERT_EQ(view.config_spec(after), 0);
    EXPECT_EQ(after.string(), c.spec);
    ASSERT_EQ(stream.config_spec_in_sync(view, &in_sync), 0);
    EXPECT_EQ(in_sync, c.in_sync);
  }
}

// Follows one file from checkout to checkin through a view whose activity is set, and reads the
// activity's change set after each step.
TEST_F(SumOxa, CheckoutThroughAnOxaViewJoinsTheCurrentActivity) {
  std::string root;
  make_oxa_view("alice_dev_v", "stream:alice_dev@\\pvob", root);
  ASSERT_EQ(setactivity("alice_dev_v", "fix_1"), 0);
  // Bob may not set the activity of alice's view. The body turns the expected refusal into 0, the
  // result the test compares with.
  EXPECT_EQ(in_other_process([] {
              act_as("bob");
              return setactivity("alice_dev_v", "fix_1") == TBS_ST_PERMISSION_DENIED ? 0 : 1;
            }),
            0);
  ASSERT_EQ(mkactivity("int_work", "stream:Sample_Integration@\\pvob", ""), 0);
  // An activity of another stream cannot become the view's current one. The refusal leaves fix_1
  // in place, as the checkout below shows.
  EXPECT_EQ(setactivity("alice_dev_v", "int_work"), TBS_ST_INVALID);

  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("alice_dev_v", view), 0);
  SUM_Activity current;
  ASSERT_EQ(view.current_activity(current), 0);
  SUM_View back;
  // Goes back from the activity to the view that has it set, so the relation is checked from both
  // ends.
  ASSERT_EQ(current.current_view(back), 0);
  EXPECT_TRUE(back == view);

  std::string path = root + "/sample/src/hello.c";
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = path.c_str();
  co.reserved = 1;
  co.no_callback = 1;
  ASSERT_EQ(cmd_checkout(&co), 0);
  // The returned arrays are read before this area is deleted, since they are allocated from it.
  stg_area_t area = stg_create_area(0);
  int count = 0;
  vob_vob_h_t* vobs = nullptr;
  vob_dbid_t* dbids = nullptr;
  ASSERT_EQ(vob_utl_get_activities(vobh_, co.version, area, &count, &vobs, &dbids), 0);
  ASSERT_EQ(count, 1);
  // Compares with the view's current activity, which shows that the checkout joined it without
  // being told which one to use.
  EXPECT_TRUE(SUM_Activity(vobs[0], dbids[0]) == current);
  stg_delete_area(area);
  SUM_VersionList set;
  ASSERT_EQ(current.change_set(set), 0);
  ASSERT_EQ(set.count(), 1);
  SUM_String id;
  ASSERT_EQ(set.at(0).id_string(id), 0);
  // The checkout is on the stream's own branch and stands in the change set under the name
  // CHECKEDOUT until it is checked in.
  EXPECT_STREQ(id.string(), "/trunk/alice_dev/CHECKEDOUT");

  // The temporary stream is closed at the end of this statement, so the new text is on disk before
  // the checkin reads the file.
  std::ofstream(path, std::ios::trunc) << "hello from alice\n";
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = path.c_str();
  ASSERT_EQ(cmd_checkin(&ci), 0);
  ASSERT_EQ(current.change_set(set), 0);
  // Still one entry: the checked-in version takes the place of the checkout and is not added
  // beside it.
  ASSERT_EQ(set.count(), 1);
  ASSERT_EQ(set.at(0).id_string(id), 0);
  EXPECT_STREQ(id.string(), "/trunk/alice_dev/1");
}

// A version moves from one activity's change set to another's of the same stream; a checkout of it then
// checks in to the activity that holds it. Moves the change set does not allow change nothing.
TEST_F(SumOxa, AVersionMovesBetweenTheChangeSetsOfOneStream) {
  // Makes one checkout in fix_1, tries the moves that must be refused, then moves it to fix_2 and
  // checks it in.
  std::string root;
  make_oxa_view("alice_dev_v", "stream:alice_dev@\\pvob", root);
  ASSERT_EQ(setactivity("alice_dev_v", "fix_1"), 0);
  ASSERT_EQ(mkactivity("fix_2", "stream:alice_dev@\\pvob", "Fix two"), 0);
  ASSERT_EQ(mkactivity("int_work", "stream:Sample_Integration@\\pvob", ""), 0);
  const std::string path = root + "/sample/src/hello.c";
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = path.c_str();
  co.reserved = 1;
  co.no_callback = 1;
  ASSERT_EQ(cmd_checkout(&co), 0);
  // Kept as an object of its own because the same checked-out version is passed to all of the
  // moves below.
  const SUM_Version checkout(vobh_, co.version);
  auto activity = [](const char* name) {
    SUM_Activity a;
    EXPECT_EQ(SUM_Activity::construct_from_selector((std::string("activity:") + name + "@\\pvob").c_str(),
                                                    SUM_Vob(), 0, a),
              0)
        << name;
    return a;
  };
  // Reads the change set afresh at each call, so the comparisons see what is stored after a move.
  auto ids = [](const SUM_Activity& a) {
    SUM_VersionList set;
    EXPECT_EQ(a.change_set(set), 0);
    std::vector<std::string> out;
    for (const SUM_Version& v : set) {
      SUM_String id;
      EXPECT_EQ(v.id_string(id), 0);
      out.push_back(id.string());
    }
    return out;
  };
  const SUM_Activity fix_1 = activity("fix_1"), fix_2 = activity("fix_2"), int_work = activity("int_work");
  const std::vector<std::string> checked_out = {"/trunk/alice_dev/CHECKEDOUT"};
  // Holds references to the activities, which are declared above and outlive the table.
  struct Refused {
    const char* what;
    const SUM_Activity& from;
    const SUM_Activity& to;
    const char* view;
    // Each row breaks one condition only: the target lies in another stream, the source does not
    // hold the version, or the view tag names no view.
    int code;
  } refused[] = {
      {"another stream's activity", fix_1, int_work, "alice_dev_v", TBS_ST_ERROR},
      {"a version the change set does not hold", fix_2, fix_1, "alice_dev_v", TBS_ST_NOT_FOUND},
      {"a view that does not exist", fix_1, fix_2, "no_such_view", TBS_ST_NOT_FOUND},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(r.from.move_change_set_version(checkout, r.to, r.view, nullptr), r.code) << r.what;
    // A refusal must also leave the version where it was, so the source's change set is read after
    // each row.
    EXPECT_EQ(ids(fix_1), checked_out) << r.what;
  }
  // Here the streams and the version would allow the move, so only the identity in force can be
  // the reason for the refusal.
  EXPECT_EQ(in_other_process([&] {
              act_as("bob");
              return fix_1.move_change_set_version(checkout, fix_2, nullptr, nullptr) ==
                             TBS_ST_PERMISSION_DENIED
                         ? 0
                         : 1;
            }),
            0);

  ASSERT_EQ(fix_1.move_change_set_version(checkout, fix_2, "alice_dev_v", nullptr), 0);
  EXPECT_TRUE(ids(fix_1).empty());
  EXPECT_EQ(ids(fix_2), checked_out);
  std::ofstream(path, std::ios::trunc) << "hello from fix two\n";
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = path.c_str();
  ASSERT_EQ(cmd_checkin(&ci), 0);
  EXPECT_TRUE(ids(fix_1).empty());
  // The view's activity was set to fix_1 and is not set again after the move, yet the new version
  // lands in fix_2. The checkin therefore follows the change set that holds the checkout.
  EXPECT_EQ(ids(fix_2), std::vector<std::string>{"/trunk/alice_dev/1"});
}

// Policies are numbered 0 to SUM_POLICY_LAST; a number outside names no policy and reads as "".
TEST_F(SumOxa, APolicyNumberOutsideTheLibrarysPoliciesReadsEmpty) {
  SUM_Stream dev;
  ASSERT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, dev), 0);
  const struct {
    int number;
    // Covers both ends of the range and the first number beyond each. Numbers outside are no
    // error: the call still returns 0.
    const char* value;
  } cases[] = {{0, "DISABLED"},
               {SUM_POLICY_INTERPROJECT_DELIVER, "DISABLED"},
               {SUM_POLICY_LAST, "DISABLED"},
               {SUM_POLICY_LAST + 1, ""},
               {-1, ""}};
  for (const auto& c : cases) {
    // Starts with a text that no row expects, so an output left alone would be noticed, above all
    // in the rows that expect an empty one.
    SUM_String text("unchanged");
    EXPECT_EQ(dev.policy_in_context(c.number, text), 0) << c.number;
    EXPECT_STREQ(text.string(), c.value) << c.number;
  }
}

// What the activity operations ask: a new activity on a stream (a name taken is refused, a view tag must
// name a view), the questions of streams and activities, the change-request status as the library's
// enumeration, and the change-request actions around finishing, which the test aid fails.
TEST_F(SumOxa, ActivitiesAreMadeOnStreamsAndAnswerTheOperationsQuestions) {
  SUM_Stream dev;
  SUM_Stream integration;
  ASSERT_EQ(SUM_Stream::construct_from_selector("stream:alice_dev@\\pvob", SUM_Vob(), 0, dev), 0);
  ASSERT_EQ(
      SUM_Stream::construct_from_selector("stream:Sample_Integration@\\pvob", SUM_Vob(), 0, integration), 0);

  SUM_Activity made;
  // The empty third argument names no view, which is accepted; the fourth is the description and
  // may have several lines.
  ASSERT_EQ(dev.create_activity("fix_2", "Fix two", "", "why\nit matters", made), 0);
  SUM_String text;
  ASSERT_EQ(made.title(text), 0);
  EXPECT_STREQ(text.string(), "Fix two");
  ASSERT_EQ(made.description(text), 0);
  EXPECT_STREQ(text.string(), "why\nit matters");
  ASSERT_EQ(made.owner(text), 0);
  EXPECT_STREQ(text.string(), "alice");
  SUM_Activity again;
  // The name is taken by the activity just made. The output has to stay null, so that a caller
  // cannot mistake the refusal for a new activity.
  EXPECT_EQ(dev.create_activity("fix_2", "", "", "", again), TBS_ST_INVALID);
  EXPECT_TRUE(again.is_null());
  EXPECT_EQ(dev.create_activity("fix_3", "", "no_such_view", "", again), TBS_ST_NOT_FOUND);
  SUM_Activity by_name;
  EXPECT_EQ(SUM_Activity::construct_from_selector("fix_2", pvob(), 1, by_name), 0);
  EXPECT_TRUE(by_name == made);
  // Looks for the name used with the missing view and finds nothing, which shows that the refused
  // call did not leave a half-made activity behind.
  EXPECT_EQ(SUM_Activity::construct_from_selector("fix_3", pvob(), 1, by_name), TBS_ST_NOT_FOUND);

  // Starts true because the first expected answer is false, so the call has to write it.
  bool answer = true;
  ASSERT_EQ(integration.has_activities(&answer), 0);
  EXPECT_FALSE(answer);
  ASSERT_EQ(dev.has_activities(&answer), 0);
  EXPECT_TRUE(answer);
  ASSERT_EQ(integration.has_streams(&answer), 0);
  EXPECT_TRUE(answer);
  ASSERT_EQ(dev.has_streams(&answer), 0);
  EXPECT_FALSE(answer);
  SUM_BaselineList baselines;
  // Only baselines made in the stream itself count: BL1 for the integration stream, not the
  // sample_INITIAL it is founded on, and none for alice's stream, although it is founded on BL1.
  ASSERT_EQ(integration.explicit_baselines(baselines), 0);
  EXPECT_EQ(names_of(baselines), std::vector<std::string>{"BL1"}) << "the foundation is not made there";
  ASSERT_EQ(dev.explicit_baselines(baselines), 0);
  EXPECT_TRUE(baselines.is_empty());

  // The activity is new and nothing has been checked out in it, so both questions are answered
  // with no.
  ASSERT_EQ(made.has_change_set(&answer), 0);
  EXPECT_FALSE(answer);
  ASSERT_EQ(made.has_checkouts(&answer), 0);
  EXPECT_FALSE(answer);

  // The last argument is the stored status, 1 for one project and 2 for the other; Sample was made
  // with the default 0. That gives one project for each row below.
  ASSERT_EQ(mkproject("Paused", "folder:RootFolder@\\pvob", {"component:sample"}, 1), 0);
  ASSERT_EQ(mkproject("Tracked", "folder:RootFolder@\\pvob", {"component:sample"}, 2), 0);
  const struct {
    const char* project;
    int stored;
    int status;
  } statuses[] = {{"project:Sample@\\pvob", 0, SUM_ZR_STATUS_NOT_ENABLED},
                  {"project:Paused@\\pvob", 1, SUM_ZR_STATUS_SUSPENDED},
                  {"project:Tracked@\\pvob", 2, SUM_ZR_STATUS_ACTIVE}};
  for (const auto& s : statuses) {
    SUM_Project project;
    ASSERT_EQ(SUM_Project::construct_from_selector(s.project, SUM_Vob(), 0, project), 0) << s.project;
    int value = -1;
    // One call returns the number as stored and the other returns the library's enumerator for it.
    // Stored 1 reads as suspended and stored 2 as active.
    ASSERT_EQ(project.zr_status(&value), 0);
    EXPECT_EQ(value, s.stored) << s.project;
    ASSERT_EQ(project.get_zr_status(&value), 0);
    EXPECT_EQ(value, s.status) << s.project;
  }

  // With no failure asked for, both actions succeed, which is the ground for the comparison below.
  EXPECT_EQ(made.zraction_preop(""), 0);
  EXPECT_EQ(made.zraction_postop(""), 0);
  // The variable names one call and the code it should return. The action before finishing
  // therefore still succeeds, and the one after it returns 1021 on its first call only.
  setenv("VCSTORE_FAIL", "SUM_Activity::zraction_postop=1021", 1);
  EXPECT_EQ(made.zraction_preop(""), 0);
  EXPECT_EQ(made.zraction_postop(""), 1021);
  EXPECT_EQ(made.zraction_postop(""), 0) << "once";
  // The environment belongs to the whole process, so the setting is removed before other tests run
  // in it.
  unsetenv("VCSTORE_FAIL");
}

}  // namespace
}  // namespace vcstore
